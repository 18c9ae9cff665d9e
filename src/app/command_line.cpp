/*
 * Decides from the first argument what the program does at start, and builds the texts for help,
 * the version and an unknown option. OptionsEnd and IsLongOption work on raw arguments, before Qt
 * has taken its own out, while ReadArguments expects what is left afterwards. Nothing here prints,
 * exits or keeps state: the results go back to the caller.
 */
#include "app/command_line.h"

#include <cstring>

namespace quorvent::app {

// With no arguments the request stays at its defaults, Run without a file.
StartRequest ReadArguments(const std::vector<std::string>& args) {
    StartRequest request;
    if (args.empty()) return request;
    const std::string& first = args.front();
    if (first == "--help" || first == "-h") {
        request.action = StartAction::Help;
    } else if (first == "--version" || first == "-v") {
        request.action = StartAction::Version;
    } else if (first == "--") {
        // A lone "--" leaves the file unset, while "--" followed by "-x" names the file "-x".
        if (args.size() > 1) request.file = args[1];
    } else if (first.size() > 1 && first.front() == '-') {
        // The size test comes first, so front() is not called on an empty string, and a lone "-"
        // falls through to be a file name.
        request.action = StartAction::UnknownOption;
        request.option = first;
    } else {
        request.file = first;
    }
    return request;
}

// The search starts at 1 to pass over the program's name. For quorvent -style x -- -reverse it
// gives 3, so Qt sees the first three entries.
int OptionsEnd(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--") == 0) return i;
    return argc;
}

// "--" itself is no option here, being just two characters long; "--help" is one and "-h" is not.
bool IsLongOption(const std::string& arg) { return arg.size() > 2 && arg.starts_with("--"); }

std::string HelpText(const std::string& version) {
    return "使い方: quorvent [--] [ファイル]\n"
           "       quorvent -h | --help | -v | --version\n"
           "\n"
           "ファイルの本文と、そのファイルに付いた全ての名前付きストリームを、\n"
           "ストリームごとのタブで並べて編集します (Quorvent " +
           version +
           ")。\n"
           "UTF-8 では、ページはストリームのバイトをそのまま保ち、保存しても\n"
           "変換しません。ゼロバイトや UTF-8 でないバイトは NUL、xFF などの印で\n"
           "表示され、行ごとの改行もそのまま残ります。\n"
           "\n"
           "  ファイル         起動時に開くファイル。無いときは新しい文書で始まります。\n"
           "                   フォルダーは開かず、その旨を表示します。\n"
           "  --               ここでオプションを終え、次の引数をファイル名とします\n"
           "                   (\"-\" で始まる名前のファイルを開くとき)。\n"
           "  -h, --help       この説明を表示して終了します。\n"
           "  -v, --version    版を表示して終了します。\n"
           "\n"
           "表示(V) メニューの折り返し(W) は長い行を折り返し、16進表示(H) は\n"
           "ページを16進で表示します。制御コードやゼロバイトが多いストリームは\n"
           "初めから16進で開きます。\n"
           "開いているファイルを他のプログラムが変更すると、ページの上のバーで\n"
           "知らせます。その変更を上書きする保存の前には確認します。\n"
           "\n"
           "最初の引数だけが読まれ、残りは無視されます。-style などの Qt の\n"
           "オプションはその前に置けます。それ以外の \"-\" で始まる引数は\n"
           "不明なオプションとして終了状態 2 で終わります。画面 (DISPLAY または\n"
           "WAYLAND_DISPLAY) が無いときは、その旨を表示して終了状態 1 で終わります。\n"
           "\n"
           "キー:\n"
           "  Ctrl+F          ページ内を検索 (Enter, F3: 次へ  Shift+F3: 前へ  Esc: 閉じる)\n"
           "  Ctrl+H          置換\n"
           "  Ctrl+Shift+F    全ストリームから検索\n"
           "  Ctrl+G          行へ移動\n"
           "  Ctrl++ Ctrl+- Ctrl+0  拡大, 縮小, 元の大きさ\n"
           "  Ctrl+F6 Ctrl+Shift+F6  次の, 前のストリーム\n"
           "\n"
           "詳しくは man quorvent。\n";
}

std::string VersionText(const std::string& version) { return "quorvent " + version + "\n"; }

std::string UnknownOptionText(const std::string& option) {
    return "quorvent: 不明なオプションです (unknown option): " + option +
           "\n"
           "使い方: quorvent [--] [ファイル]    詳しくは quorvent --help\n";
}

}  // namespace quorvent::app
