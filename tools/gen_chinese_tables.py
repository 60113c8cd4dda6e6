#!/usr/bin/env python3
"""Generates source/common/uChineseTables.cpp: the pinyin table keyed by GBK
bytes, the simplified <-> traditional character pairs and the full-width ->
half-width pairs.

Run from anywhere:
    python3 tools/gen_chinese_tables.py          # rewrite the committed file
    python3 tools/gen_chinese_tables.py --check  # exit 1 when it is out of date
(the test test_common_chinese runs the --check form when the inputs exist).

Inputs, all from Debian packages:
  unicode-data  /usr/share/unicode/Unihan_Readings.txt.bz2 (readings),
                /usr/share/unicode/Unihan_Variants.txt.bz2 (S/T variants),
                /usr/share/unicode/UnicodeData.txt (decompositions)
  icu-devtools  uconv -x Hans-Hant / Hant-Hans (ICU's transforms)
  libc-bin      iconv -f CP936 (the same GBK mapping the program uses)

Choices:
  - Reading of a character: the first of kMandarin (Unicode's most customary
    reading), else the most frequent of kHanyuPinlu, else the first of
    kHanyuPinyin, kXHC1983, kTGHZ2013.
    Compatibility ideographs take the reading of their canonical equivalent.
    Tones are dropped, u-umlaut is written "v", e-circumflex "e".
  - Simplified/traditional: ICU's transform on each BMP Han character alone,
    kept only when the result is one BMP character that the Unicode Han
    database lists as a traditional (resp. simplified) variant of it. That
    drops ICU's mappings between merely related characters (for example
    traditional 俱 -> 具), which would corrupt real text.
  - Full width: every character whose decomposition is <wide> one BMP
    character (U+3000, U+FF01..FF60, U+FFE0..FFE6).
"""

import bz2
import os
import subprocess
import sys
import unicodedata

UNICODE_DIR = '/usr/share/unicode'
HERE = os.path.dirname(os.path.abspath(__file__))
OUTPUT = os.path.join(HERE, '..', 'source', 'common', 'uChineseTables.cpp')

LEAD_FIRST, LEAD_LAST = 0x81, 0xFE
TRAIL_FIRST, TRAIL_LAST = 0x40, 0xFE
TRAIL_SPAN = TRAIL_LAST - TRAIL_FIRST + 1  # 191
HAN_RANGES = ((0x3400, 0x4DBF), (0x4E00, 0x9FFF), (0xF900, 0xFAFF))


def read_unihan(name, fields):
    result = {f: {} for f in fields}
    with bz2.open(os.path.join(UNICODE_DIR, name), 'rt', encoding='utf-8') as f:
        for line in f:
            if line.startswith('#') or not line.strip():
                continue
            cp, field, value = line.rstrip('\n').split('\t')
            if field in result:
                result[field][int(cp[2:], 16)] = value
    return result


def read_decompositions():
    canonical, wide = {}, {}
    with open(os.path.join(UNICODE_DIR, 'UnicodeData.txt'), encoding='utf-8') as f:
        for line in f:
            fields = line.split(';')
            cp, decomposition = int(fields[0], 16), fields[5]
            if not decomposition:
                continue
            parts = decomposition.split()
            if parts[0] == '<wide>' and len(parts) == 2:
                wide[cp] = int(parts[1], 16)
            elif not parts[0].startswith('<') and len(parts) == 1:
                canonical[cp] = int(parts[0], 16)
    return canonical, wide


def toneless(reading):
    out = ''
    for ch in unicodedata.normalize('NFD', reading.strip().lower()):
        o = ord(ch)
        if o == 0x308:  # diaeresis: u-umlaut
            if out.endswith('u'):
                out = out[:-1] + 'v'
        elif 0x300 <= o <= 0x36F:
            continue
        else:
            out += ch
    if not out.isascii() or not out.isalpha():
        raise SystemExit('unexpected reading %r' % reading)
    return out


def first_reading(value):
    # "10019.020:tiàn,tián 74609.020:lǔ" -> "tiàn"; "zhǎng(1879) cháng(1179)" -> by count
    if '(' in value:
        best = max(value.split(), key=lambda t: int(t[t.index('(') + 1:-1]))
        return best[:best.index('(')]
    token = value.split()[0]
    return token.split(':')[-1].split(',')[0]


def readings():
    r = read_unihan('Unihan_Readings.txt.bz2',
                    ('kHanyuPinlu', 'kMandarin', 'kHanyuPinyin', 'kXHC1983', 'kTGHZ2013'))
    result = {}
    for field in ('kTGHZ2013', 'kXHC1983', 'kHanyuPinyin', 'kHanyuPinlu', 'kMandarin'):
        for cp, value in r[field].items():
            result[cp] = toneless(first_reading(value))  # later fields win
    return result


def gbk_characters():
    """(lead, trail, code point) of every GBK pair that decodes to one character."""
    pairs, data = [], bytearray()
    for lead in range(LEAD_FIRST, LEAD_LAST + 1):
        for trail in range(TRAIL_FIRST, TRAIL_LAST + 1):
            if trail == 0x7F:
                continue
            pairs.append((lead, trail))
            data += bytes((lead, trail, 0x0A))
    out = subprocess.run(['iconv', '-c', '-f', 'CP936', '-t', 'UTF-8'], input=bytes(data),
                         capture_output=True, check=False).stdout.decode('utf-8').split('\n')
    if len(out) != len(pairs) + 1:
        raise SystemExit('iconv gave %d lines for %d pairs' % (len(out), len(pairs)))
    result = []
    for (lead, trail), text in zip(pairs, out):
        if len(text) == 1 and ord(text) >= 0x80:
            result.append((lead, trail, ord(text)))
    return result


def pinyin_table(canonical):
    reading = readings()
    chars = gbk_characters()
    syllable_of = {}
    for lead, trail, cp in chars:
        s = reading.get(cp) or reading.get(canonical.get(cp, -1))
        if s:
            syllable_of[(lead, trail)] = s
    syllables = sorted(set(syllable_of.values()))
    number = {s: i + 1 for i, s in enumerate(syllables)}
    table = [0] * ((LEAD_LAST - LEAD_FIRST + 1) * TRAIL_SPAN)
    for (lead, trail), s in syllable_of.items():
        table[(lead - LEAD_FIRST) * TRAIL_SPAN + (trail - TRAIL_FIRST)] = number[s]
    return syllables, table


def han_variant_pairs(transform, field, variants):
    chars = [chr(c) for first, last in HAN_RANGES for c in range(first, last + 1)]
    text = '\n'.join(chars) + '\n'
    out = subprocess.run(['uconv', '-f', 'utf-8', '-t', 'utf-8', '-x', transform],
                         input=text.encode('utf-8'), capture_output=True, check=True).stdout
    lines = out.decode('utf-8').split('\n')
    if len(lines) != len(chars) + 1:
        raise SystemExit('uconv gave %d lines for %d characters' % (len(lines), len(chars)))
    pairs = []
    for a, b in zip(chars, lines):
        if a == b or len(b) != 1 or ord(b) > 0xFFFF:
            continue
        listed = {int(t.split('<')[0][2:], 16) for t in variants[field].get(ord(a), '').split()}
        if ord(b) in listed:
            pairs.append((ord(a), ord(b)))
    return pairs


def c_pairs(name, pairs):
    lines = ['const TCharPair %s[] = {' % name]
    row = []
    for a, b in sorted(pairs):
        row.append('{0x%04X, 0x%04X}' % (a, b))
        if len(row) == 8:
            lines.append('    ' + ', '.join(row) + ',')
            row = []
    if row:
        lines.append('    ' + ', '.join(row) + ',')
    lines.append('};')
    lines.append('const int %sCount = %d;' % (name, len(pairs)))
    return lines


def generate():
    canonical, wide = read_decompositions()
    syllables, table = pinyin_table(canonical)
    variants = read_unihan('Unihan_Variants.txt.bz2', ('kSimplifiedVariant', 'kTraditionalVariant'))
    s2t = han_variant_pairs('Hans-Hant', 'kTraditionalVariant', variants)
    t2s = han_variant_pairs('Hant-Hans', 'kSimplifiedVariant', variants)
    f2h = [(a, b) for a, b in wide.items() if a <= 0xFFFF and b <= 0xFFFF]

    out = [
        '// Generated by tools/gen_chinese_tables.py from Debian\'s unicode-data (Unihan,',
        '// UnicodeData.txt), ICU\'s Hans-Hant/Hant-Hans transforms and the CP936 mapping.',
        '// Do not edit: run "python3 tools/gen_chinese_tables.py". One file of data tables.',
        '#include "common/uChineseTables.h"',
        '',
        '// The tables keep their rows as generated.',
        '// clang-format off',
        'namespace ChineseTables {',
        '',
        'const char *const PinYinSyllables[] = {',
        '    "",',
    ]
    row = []
    for s in syllables:
        row.append('"%s"' % s)
        if len(row) == 12:
            out.append('    ' + ', '.join(row) + ',')
            row = []
    if row:
        out.append('    ' + ', '.join(row) + ',')
    out += ['};', 'const int PinYinSyllableCount = %d;' % (len(syllables) + 1), '']
    out.append('const quint16 PinYinTable[PinYinTableSize] = {')
    for lead in range(LEAD_LAST - LEAD_FIRST + 1):
        out.append('    // lead 0x%02X' % (lead + LEAD_FIRST))
        part = table[lead * TRAIL_SPAN:(lead + 1) * TRAIL_SPAN]
        for i in range(0, len(part), 24):
            out.append('    ' + ','.join(str(v) for v in part[i:i + 24]) + ',')
    out += ['};', '']
    out += c_pairs('SimplifiedToTraditional', s2t) + ['']
    out += c_pairs('TraditionalToSimplified', t2s) + ['']
    out += c_pairs('FullToHalf', f2h) + ['']
    out += ['}  // namespace ChineseTables', '']
    return '\n'.join(out)


def main():
    text = generate()
    path = os.path.normpath(OUTPUT)
    if '--check' in sys.argv[1:]:
        with open(path, encoding='utf-8') as f:
            if f.read() != text:
                print('%s is out of date: run python3 tools/gen_chinese_tables.py' % path)
                return 1
        print('%s is up to date' % path)
        return 0
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)
    print('wrote %s' % path)
    return 0


if __name__ == '__main__':
    sys.exit(main())
