#!/usr/bin/env python3
"""Writes src/CodePageTables.cpp: the code pages of Windows as Windows decodes
them, and the characters the encoding detector counts as most common.

The tables come from MultiByteToWideChar itself: scripts/codepages/dump-codepages.c,
built with mingw-w64 and run under Wine, prints every byte and every lead and
trail pair of each code page (Python's codecs differ from Windows at places,
e.g. 0x80 of code page 936 is U+20AC there).

    scripts/gen-codepages.py              build and run the dump, write the source
    scripts/gen-codepages.py --dump FILE  write the source from a dump made before
"""
import argparse
import os
import pathlib
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
OUTPUT = ROOT / "src" / "CodePageTables.cpp"

DOUBLE_BYTE = [936, 950, 932, 949, 20932]
SINGLE_BYTE = [874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258,
               866, 20866, 21866, 28592, 28595, 28597, 28605]

# The characters most often met in lyrics of each language, for the detector:
# a code that decodes to one of them is strong evidence for its code page.
COMMON = {
    936: "的一是不了我你在人有他这个们中来上大为和到说要就会可也对生能子那得着下自之过去后"
         "里道所然家么多看没好天心爱想只还什样时起己情开当把她让再梦等永远怎给很最用日见如"
         "谁都别真吗啊呢吧哭笑泪雨夜月光花飞歌声手身边回忘记念快乐幸福世界美丽温柔寂寞孤单"
         "思春秋冬年轻分几个眼睛今明走心里头相信等待离开一起地方"
         "作词曲演唱编",  # the credits lines
    950: "的一是不了我你在人有他這個們中來上大為和到說要就會可也對生能子那得著下自之過去後"
         "裡道所然家麼多看沒好天心愛想只還什樣時起己情開當把她讓再夢等永遠怎給很最用日見如"
         "誰都別真嗎啊呢吧哭笑淚雨夜月光花飛歌聲手身邊回忘記念快樂幸福世界美麗溫柔寂寞孤單"
         "思春秋冬年輕分幾眼睛今明走裏頭相信等待離開一起地方"
         "作詞曲演唱編",
    932: "私君人愛心日夢空時恋今何涙見言生手中会行思気世界僕光夜月花風雨声歌明星笑目前本一"
         "大出来上下強胸道未遠永遠胸抱届願誰好消泣",
    949: "이다는가고하에의을를나사랑지도어리서해기아대로게너내요한말수자그일있없거면시만보"
         "우주마라네러제오들니것은적인정전날늘눈물길바람음운워세상처럼함께잊싶알래야저던데"
         "까곳속모두부른소금잘생각좋새언꿈빛밤별",
}


COMMON[20932] = COMMON[932]  # EUC-JP: Japanese, as 932


def run_dump(pages):
    source = ROOT / "scripts" / "codepages" / "dump-codepages.c"
    with tempfile.TemporaryDirectory() as work:
        program = os.path.join(work, "dump-codepages.exe")
        subprocess.run(["x86_64-w64-mingw32-gcc", "-O2", "-o", program, str(source)], check=True)
        environment = dict(os.environ, WINEPREFIX=os.path.join(work, "prefix"), WINEARCH="win64",
                           WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        environment.pop("DISPLAY", None)
        done = subprocess.run(["wine", program] + [str(p) for p in pages], check=True,
                              stdout=subprocess.PIPE, env=environment, text=True)
        subprocess.run(["wineserver", "-k"], env=environment, check=False)
        return done.stdout


def parse_dump(text):
    """{page: (singles[256] of code point, 'lead' or None; {pair code: code point})}"""
    pages = {}
    singles = pairs = None
    for line in text.splitlines():
        fields = line.split()
        if not fields:
            continue
        if fields[0] == "cp":
            singles, pairs = [None] * 256, {}
            pages[int(fields[1])] = (singles, pairs)
        elif len(fields[0]) == 2:
            byte = int(fields[0], 16)
            singles[byte] = "lead" if fields[1] == "lead" else (
                None if fields[1] == "bad" else int(fields[1], 16))
        else:
            pairs[int(fields[0], 16)] = int(fields[1], 16)
    return pages


def segments_of(pairs):
    """Splits the defined pair codes into segments of consecutive codes: a run
    (each code one more than the last, stored as its first code point) or a
    literal stretch (its code points stored in the units array)."""
    codes = sorted(pairs)
    stretches = []
    for code in codes:
        if stretches and stretches[-1][-1] == code - 1 and (code >> 8) == (stretches[-1][-1] >> 8):
            stretches[-1].append(code)
        else:
            stretches.append([code])
    segments, units = [], []
    for stretch in stretches:
        i = 0
        while i < len(stretch):
            j = i
            while j + 1 < len(stretch) and pairs[stretch[j + 1]] == pairs[stretch[j]] + 1:
                j += 1
            if j - i + 1 >= 8:
                segments.append((stretch[i], j - i + 1, pairs[stretch[i]], 1))
                i = j + 1
                continue
            # A literal stretch up to the next run of 8 or more.
            k = i
            while k < len(stretch):
                m = k
                while m + 1 < len(stretch) and pairs[stretch[m + 1]] == pairs[stretch[m]] + 1:
                    m += 1
                if m - k + 1 >= 8:
                    break
                k = m + 1
            segments.append((stretch[i], k - i, len(units), 0))
            units.extend(pairs[c] for c in stretch[i:k])
            i = k
    return segments, units


def hex4(value):
    return "0x%04X" % value


def wrapped(items, indent="    ", width=100):
    lines, line = [], indent
    for item in items:
        piece = item + ","
        if len(line) + len(piece) + 1 > width:
            lines.append(line.rstrip())
            line = indent
        line += piece + " "
    if line.strip():
        lines.append(line.rstrip())
    return "\n".join(lines)


def write_source(pages):
    out = []
    out.append("// Generated by scripts/gen-codepages.py from what MultiByteToWideChar gives\n"
               "// for every byte and pair; do not edit.\n"
               "#include \"CodePages.h\"\n\n"
               "namespace sonvex {\n"
               "namespace {\n")
    entries = []
    for number in DOUBLE_BYTE + SINGLE_BYTE:
        singles, pairs = pages[number]
        names = {"singles": "singles%d" % number}
        values = []
        for value in singles:
            values.append("kLeadByte" if value == "lead" else
                          "kNoCharacter" if value is None else hex4(value))
        out.append("constexpr char16_t singles%d[256] = {\n%s\n};\n" % (number, wrapped(values)))
        if pairs:
            segments, units = segments_of(pairs)
            assert len(units) < 0x10000
            lead_first = [0] * 257
            for lead in range(256):
                lead_first[lead] = next((i for i, s in enumerate(segments) if s[0] >> 8 >= lead),
                                        len(segments))
            lead_first[256] = len(segments)
            out.append("constexpr CodePageSegment segments%d[] = {\n%s\n};\n" % (
                number, wrapped("{%s, %d, %s, %s}" % (hex4(s[0]), s[1], hex4(s[2]),
                                                     "true" if s[3] else "false")
                                for s in segments)))
            out.append("constexpr char16_t units%d[] = {\n%s\n};\n" % (
                number, wrapped(hex4(u) for u in units)))
            out.append("constexpr std::uint16_t leadSegments%d[257] = {\n%s\n};\n" % (
                number, wrapped(str(v) for v in lead_first)))
            inverse = {}
            for code, unit in pairs.items():
                inverse.setdefault(unit, code)
            common = sorted({inverse[ord(c)] for c in COMMON[number] if ord(c) in inverse})
            missing = [c for c in COMMON[number] if ord(c) not in inverse]
            assert not missing, (number, missing)
            out.append("constexpr std::uint16_t common%d[] = {\n%s\n};\n" % (
                number, wrapped(hex4(c) for c in common)))
            entries.append("{%d, singles%d, segments%d, units%d, leadSegments%d, common%d, %d}" % (
                number, number, number, number, number, number, len(common)))
        else:
            entries.append("{%d, singles%d, nullptr, nullptr, nullptr, nullptr, 0}" % (number, number))
    out.append("}  // namespace\n\n"
               "const CodePageTable kCodePageTables[] = {\n%s\n};\n"
               "const std::size_t kCodePageTableCount = sizeof kCodePageTables / sizeof kCodePageTables[0];\n\n"
               "}  // namespace sonvex\n" % "\n".join("    " + e + "," for e in entries))
    OUTPUT.write_text("\n".join(out), encoding="utf-8")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dump", help="a dump of dump-codepages.exe made before")
    arguments = parser.parse_args()
    pages = DOUBLE_BYTE + SINGLE_BYTE
    text = pathlib.Path(arguments.dump).read_text() if arguments.dump else run_dump(pages)
    write_source(parse_dump(text))
    subprocess.run(["clang-format", "-i", str(OUTPUT)], check=False)
    print("wrote", OUTPUT.relative_to(ROOT), file=sys.stderr)


if __name__ == "__main__":
    main()
