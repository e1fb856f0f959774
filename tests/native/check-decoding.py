#!/usr/bin/env python3
"""Loads lyric files in GBK, Big5, Shift_JIS, UHC and UTF-16 into libsonvex.so
with the texts in UTF-8 and checks every answer against the same lyrics
decoded by Python's codecs and saved as UTF-8: the corpus's GBK and UTF-16
files, and its CJK UTF-8 files re-encoded into each code page that holds
their characters. A double-byte file whose characters all weigh as their
bytes, and no trail byte of which is a bracket, must give the same
ShowLyric2 answers in both settings too.

    check-decoding.py LIBRARY CORPUS_DIR SCRATCH_DIR
"""
import ctypes
import os
import sys
import unicodedata

# Python's codec of each Windows code page.
CODECS = {936: "cp936", 950: "cp950", 932: "cp932", 949: "cp949"}
# The code pages a corpus file's language is written in, by the word its name holds.
LANGUAGES = {"chinese": (936, 950), "japanese": (932,), "korean": (949,)}
# Bytes a byte-wise reader takes for a rule of the format.
RULE_BYTES = b"[]{}<>"

# A song in traditional characters, for Big5: the corpus's Chinese files are simplified.
TRADITIONAL = """[ti:月亮代表我的心]
[00:01.00]你問我愛你有多深
[00:05.00]<00:05.00>我<00:05.50>愛<00:06.00>你<00:06.50>有<00:07.00>幾<00:07.50>分
[00:09.00]{M}我的情不移{W}我的愛不變
[00:13.00]月亮代表我的心
[00:13.00]The moon represents my heart
"""

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


class Library:
    def __init__(self, path):
        lib = ctypes.CDLL(path)
        self.lib = lib
        lib.LoadLrcFile.argtypes = [ctypes.c_char_p]
        lib.CopyLyric.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
        lib.GetIdTag.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int]
        lib.CopyLyricText.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
        lib.ShowLyric.argtypes = [ctypes.c_int, ctypes.c_void_p]
        lib.ShowLyric2.argtypes = [ctypes.c_int] + [ctypes.POINTER(ctypes.c_int)] * 6
        lib.ShowLyric2.restype = None

    def text(self, call, *arguments):
        length = call(*arguments, None, 0)
        if length < 0:
            return None
        buffer = ctypes.create_string_buffer(length + 1)
        call(*arguments, buffer, length + 1)
        return buffer.raw[:length]

    def position(self, time):
        values = [ctypes.c_int() for _ in range(6)]
        self.lib.ShowLyric2(time, *[ctypes.byref(v) for v in values])
        return tuple(v.value for v in values)

    def answers(self, path, encoding):
        """Every text answer of the file, and its karaoke positions."""
        lib = self.lib
        lib.SetTextEncoding(encoding)
        loaded = lib.LoadLrcFile(path.encode())
        texts = [("load", loaded)]
        n = -1
        while n < 2 or texts[-1][1]:
            texts.append((n, self.text(lib.CopyLyric, n)))
            n += 1 if n != -1 else 2
        for name in (b"ti", b"ar", b"al", b"by", b"re", b"ve", b"la"):
            texts.append((name, self.text(lib.GetIdTag, name)))
        times = lib.ShowLyric(2**31 - 1, None)
        for index in range(1, times + 1):
            for k in range(lib.GetLyricTextCount(index)):
                texts.append(((index, k), self.text(lib.CopyLyricText, index, k)))
        positions = [self.position(t) for t in range(-100, 400000, 37)]
        found = lib.GetTextEncoding()
        lib.SetTextEncoding(0)
        return texts, positions, found


def first_difference(a, b):
    for x, y in zip(a, b):
        if x != y:
            return "%r against %r" % (x, y)
    return "%d answers against %d" % (len(a), len(b))


def weighs_as_its_bytes(text, codec):
    """Each character weighs 2 when wide, 1 else: as many as its bytes?"""
    for c in text:
        wide = unicodedata.east_asian_width(c) in "WF"
        if len(c.encode(codec)) != (2 if wide else 1):
            return False
    return True


def no_bracket_trail(text, codec):
    return all(len(c.encode(codec)) == 1 or c.encode(codec)[1] not in RULE_BYTES for c in text)


def check(library, name, encoded, code_page, text, scratch):
    """encoded: the file's bytes in code_page; text: what Python reads in them."""
    path = os.path.join(scratch, "encoded.lrc")
    reference = os.path.join(scratch, "reference.lrc")
    with open(path, "wb") as f:
        f.write(encoded)
    with open(reference, "wb") as f:
        f.write(text.encode("utf-8"))
    texts, positions, found = library.answers(path, 65001)
    want_texts, want_positions, _ = library.answers(reference, 65001)
    if found != code_page:
        fail("%s: the load found code page %d, expected %d" % (name, found, code_page))
    elif texts != want_texts:
        fail("%s: the texts differ from Python's: %s" % (name, first_difference(texts, want_texts)))
    elif positions != want_positions:
        fail("%s: the positions differ from Python's text's" % name)
    codec = CODECS.get(code_page)
    if codec and weighs_as_its_bytes(text, codec) and no_bracket_trail(text, codec):
        _, byte_positions, _ = library.answers(path, 0)
        if byte_positions != positions:
            fail("%s: ShowLyric2 differs between the two settings" % name)
        return "compared in both settings"
    return "texts compared"


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    library = Library(sys.argv[1])
    corpus, scratch = sys.argv[2], sys.argv[3]
    os.makedirs(scratch, exist_ok=True)
    files = []
    for folder in (corpus, os.path.join(corpus, "copyleft")):
        if os.path.isdir(folder):
            files += [os.path.join(folder, n) for n in sorted(os.listdir(folder)) if n.endswith(".lrc")]
    if not files:
        print("no corpus: nothing checked")
        return 0
    checked = 0
    for path in files:
        name = os.path.basename(path)
        with open(path, "rb") as f:
            data = f.read()
        if "-gbk-" in name:
            cases = [(name, data, 936, data.decode("cp936"))]
        elif "-utf16le-" in name:
            cases = [(name, data, 1200, data[2:].decode("utf-16-le"))]
        elif "-utf8-" in name and any(w in name for w in LANGUAGES):
            text = data.decode("utf-8-sig")
            cases = []
            language = next(w for w in LANGUAGES if w in name)
            for code_page in LANGUAGES[language]:
                codec = CODECS[code_page]
                try:
                    cases.append(("%s in %d" % (name, code_page), text.encode(codec), code_page, text))
                except UnicodeEncodeError:
                    pass  # characters the code page has not
        else:
            continue
        for case in cases:
            how = check(library, *case, scratch)
            print("%s: %s" % (case[0], how))
            checked += 1
    # One or two short lines, where a detector has little to go by.
    for text, code_page in (("[00:01.00]我愛你有幾分", 936), ("[00:01.00]弥生の空は", 932),
                            ("[00:01.00]天長地久\n[00:02.00]月亮代表我的心", 950),
                            (TRADITIONAL, 950)):
        how = check(library, text, text.encode(CODECS[code_page]), code_page, text, scratch)
        print("%r in %d: %s" % (text.splitlines()[0], code_page, how))
        checked += 1
    print("%d files checked, %d failures" % (checked, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
