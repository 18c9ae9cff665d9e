# Break points for groff in Japanese text (run with LC_ALL=C: bytes of
# UTF-8): a \: after each character of the three-byte range that holds
# kana and kanji, but none before closing punctuation or the long vowel
# mark and none after an opening bracket. Comment lines stay as they are.
/^\.\\"/b
s/[\xe3-\xe9][\x80-\xbf][\x80-\xbf]/&\\:/g
s/\\:\(。\|、\|」\|』\|）\|ー\|・\|)\|,\|:\)/\1/g
s/\(「\|『\|（\)\\:/\1/g
# A text line that ends a sentence or clause runs on into the next one
# with no space between, as Japanese is written.
/^\./!s/\(。\|、\)\(\\:\)\{0,1\}$/\1\\c/
