#!/usr/bin/env python3
# Writes the small starting inputs under corpus/, one folder per fuzz target.
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# Backup walk: flags, read cap, failure position, short-read positions, image.
def record(stream_id, raw_name, data, size=None, name_size=None):
    name = raw_name.encode("utf-16-le")
    return (struct.pack("<IIQI", stream_id, 0, len(data) if size is None else size,
                        len(name) if name_size is None else name_size) + name + data)


def walk_input(image, flags=0, cap=0, fail=0xFFFF, cuts=()):
    return bytes([flags | (len(cuts) << 2), cap]) + struct.pack("<H", fail) + \
        b"".join(struct.pack("<H", c) for c in cuts) + image


main = record(1, "", b"hello")
write("fuzz_backup_walk", "two_streams", walk_input(
    main + record(4, ":notes:$DATA", b"some text") + record(4, ":\u30e1\u30e2:$DATA", b"")))
write("fuzz_backup_walk", "reserved_and_odd_names", walk_input(
    record(4, ":\x05SummaryInformation:$DATA", b"\x00" * 8) + record(4, ":nocolon", b"x")
    + record(4, "", b"") + record(4, ":x:$DATA", b"", name_size=3)))
write("fuzz_backup_walk", "name_fills_buffer", walk_input(record(4, ":" + "n" * 254 + ":$DATA", b"d")))
write("fuzz_backup_walk", "short_read_and_failure", walk_input(
    main + record(4, ":a:$DATA", b"abc") + record(4, ":b:$DATA", b"def"), cuts=(30,), fail=90))
write("fuzz_backup_walk", "seek_fails_negative_size", walk_input(
    record(4, ":big:$DATA", b"", size=0x8000000000000001) + record(4, ":next:$DATA", b"zz"),
    flags=0x02 | 0x10, cap=8))

# Load rule: code page byte (odd: 932, even: UTF-8), then the stream's bytes.
write("fuzz_load_rule", "sjis_breaks", b"\x01" + "表示\r\nソフト\n\r".encode("cp932") + b"a\rb")
write("fuzz_load_rule", "sjis_lead_before_break", b"\x01\x81\n\x81\r\x95\\x\x81")
write("fuzz_load_rule", "sjis_zero", b"\x01line\r\n\x83\x00tail\n")
# Half-width katakana and undefined bytes grow threefold in UTF-8: past the first output guess.
write("fuzz_load_rule", "sjis_grows_threefold", b"\x01" + b"\xb1\xb2\xa0" * 24)
write("fuzz_load_rule", "utf8_breaks", b"\x00" + "メモ\r\n\n\r\r\nend".encode("utf-8"))
write("fuzz_load_rule", "utf8_broken", b"\x00a\xc3(\xed\xa0\x80\xf4\x90\x80\x80\xff\x00z")

# Names: flags (bit 0: 932, bit 1: Windows delimiters), split point, two names.
def names_input(a, b, flags=0):
    return bytes([flags, len(a)]) + a + b


write("fuzz_names", "case_only", names_input(b":Notes", b":notes"))
write("fuzz_names", "sjis_trail_backslash", names_input("表示".encode("cp932"), "\\|ソ".encode("cp932"), flags=1))
write("fuzz_names", "reserved", names_input(b":\x05summaryinformation", b":{4C8CC155-6C1E-11D1-8E41-00C04FB9386D}"))
write("fuzz_names", "windows_path", names_input("C:\\docs\\表\\a.txt:notes".encode("cp932"), b"\\", flags=3))
write("fuzz_names", "posix_path", names_input("/tmp/メモ/a.txt".encode("utf-8"), b"/", flags=0))

# Stream lists: the bytes listxattr or ntfs.streams.list hand back.
write("fuzz_stream_lists", "listxattr", b"user.a\x00user.notes\x00security.selinux\x00trusted.x\x00user.\x00system.posix_acl_access\x00")
write("fuzz_stream_lists", "ntfs_streams_list", "notes\x00メモ\x00\x05SummaryInformation".encode("utf-8"))
write("fuzz_stream_lists", "empty_names", b"\x00\x00user.x\x00\x00")

# Ordering: separator byte, then the names (each gets its colon in front).
write("fuzz_ordering", "mixed_case", b"\nb\nA\nc\nB\na")
write("fuzz_ordering", "reserved_among_others", b"\x00\x05SummaryInformation\x00z\x00\x05DocumentSummaryInformation\x00a\x00{4c8cc155-6c1e-11d1-8e41-00c04fb9386d}")
write("fuzz_ordering", "utf8_and_broken", b"\n" + "\u00e9t\u00e9\nEte\n".encode("utf-8") + b"\xff\xfe\n" + "メモ\n".encode("utf-8"))


# Judgement after an interrupted save: old units, new units, block choices,
# flags (1: cut to the new length once every block is in; 2: change a byte
# rather than append), blocks written, where a byte changes, then the units
# (each stands for 64 bytes). Shaped after the real saves the seeds of
# fuzz_journal_header and fuzz_edit_log came from: a shorter text torn before
# its cut, a longer one torn part-way, one complete but for the commit.
def classify_input(old, new, written, flags=0, change_at=0, choices=0):
    return bytes([len(old), len(new)]) + struct.pack("<H", choices) + bytes([flags]) + \
        struct.pack("<HH", written, change_at) + old + new


old_units = bytes(range(33, 33 + 200)) + b"\r\n" * 3
write("fuzz_classify_stream", "shorter_torn_before_cut", classify_input(old_units, b"N" * 94, 2))
write("fuzz_classify_stream", "longer_torn_part_way", classify_input(old_units[:90], bytes(range(40, 240)), 1))
write("fuzz_classify_stream", "complete_but_commit", classify_input(old_units, b"M" * 120, 9, flags=1))
write("fuzz_classify_stream", "changed_by_another", classify_input(old_units, b"N" * 94, 1, flags=2, change_at=77))
