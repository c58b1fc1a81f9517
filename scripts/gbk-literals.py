#!/usr/bin/env python3
"""GBK string literals in the C++ sources.

The program's narrow texts are GBK bytes, but the sources are UTF-8 and the compilers keep
narrow literals as UTF-8. A narrow literal with a non-ASCII character is therefore written
"新建"_gbk (src/text/GbkLiteral.h), which the compiler converts to GBK through the table in
src/text/GbkTable.h. This script keeps that true:

  gbk-literals.py check [FILE...]   lists every non-ASCII narrow literal that does not end in
                                    _gbk (exit 1 if there is one); with no files, every C++
                                    file under src/, tests/ and bench/
  gbk-literals.py convert [FILE...] appends _gbk to each of those literals in place
  gbk-literals.py table [--check]   writes src/text/gbk-characters.txt, the characters of the
                                    _gbk literals under src/, tests/ and bench/, and generates
                                    src/text/GbkTable.h from it; --check only compares (exit 1
                                    if the list is not those characters or the header is not
                                    what the list gives)

Literals that need no conversion: u"", U"", u8"", L"", a literal inside QStringLiteral(...)
(which makes it u""), and anything in a comment.
"""
import os
import re
import subprocess
import sys

TOP = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
ROOTS = ('src', 'tests', 'bench')
EXTENSIONS = ('.cpp', '.h', '.hpp', '.cc', '.inc')
SUFFIX = '_gbk'
CHARACTERS = os.path.join(TOP, 'src', 'text', 'gbk-characters.txt')
TABLE = os.path.join(TOP, 'src', 'text', 'GbkTable.h')

# Macros whose argument becomes a u"" literal by token pasting.
WIDENING_MACROS = ('QStringLiteral',)


class Literal:
    def __init__(self, start, end, prefix, body, suffix, line, widened, quote='"'):
        self.start = start  # offset of the prefix (or the opening quote)
        self.end = end  # offset just past the closing quote (before any suffix)
        self.prefix = prefix
        self.body = body
        self.suffix = suffix
        self.line = line
        self.widened = widened
        self.quote = quote

    def narrow(self):
        return self.prefix in ('', 'R') and not self.widened

    def non_ascii(self):
        return any(ord(c) > 127 for c in self.body) or self.has_ucn()

    def has_ucn(self):
        """A \\u or \\U escape: a non-ASCII character spelt in ASCII."""
        if self.prefix.endswith('R'):
            return False
        i = 0
        while i < len(self.body):
            if self.body[i] == '\\':
                if self.body[i + 1:i + 2] in ('u', 'U'):
                    return True
                i += 2
            else:
                i += 1
        return False


IDENT = re.compile(r'[A-Za-z_][A-Za-z0-9_]*')


def literals(text):
    """Yields every string and character literal of a C++ source, comments skipped.

    Adjacent string literals are one literal after translation: if one of them has an
    encoding prefix (or the first is the argument of QStringLiteral), all of them are wide.
    """
    group = []
    for token in _tokens(text):
        if token is None:
            yield from _close(group)
            group = []
        elif token.quote == "'":
            yield from _close(group)
            group = []
            yield token
        else:
            group.append(token)
    yield from _close(group)


def _close(group):
    if group and (group[0].widened or any(lit.prefix not in ('', 'R') for lit in group)):
        for lit in group:
            lit.widened = True
    return group


def _tokens(text):
    """String and character literals, and None for any other token between them."""
    i = 0
    n = len(text)
    line = 1
    while i < n:
        c = text[i]
        if c == '\n':
            line += 1
            i += 1
        elif c in ' \t\r\f\v':
            i += 1
        elif text.startswith('//', i):
            j = text.find('\n', i)
            i = n if j < 0 else j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            line += text.count('\n', i, j)
            i = j
        elif c == '#' and _line_start(text, i) and _directive(text, i) == 'include':
            j = text.find('\n', i)
            i = n if j < 0 else j
            yield None
        elif c.isalpha() or c == '_':
            m = IDENT.match(text, i)
            word = m.group(0)
            j = m.end()
            if j < n and text[j] == '"' and word in ('u8', 'u', 'U', 'L', 'R', 'u8R', 'uR', 'UR', 'LR'):
                lit, i, line = _string(text, i, j, word, line)
                yield lit
            elif j < n and text[j] == "'" and word in ('u8', 'u', 'U', 'L'):
                yield _char(text, i, j, word, line)
                i = _skip_char(text, j)
            else:
                yield None
                i = j
        elif c.isdigit():
            # pp-number, which may hold ' digit separators
            i = PP_NUMBER.match(text, i).end()
            yield None
        elif c == '"':
            lit, i, line = _string(text, i, i, '', line)
            yield lit
        elif c == "'":
            yield _char(text, i, i, '', line)
            i = _skip_char(text, i)
        else:
            yield None
            i += 1


PP_NUMBER = re.compile(r"[0-9](?:[eEpP][+-]|[0-9A-Za-z_.']|'[0-9A-Za-z_])*")


def _char(text, start, quote, prefix, line):
    end = _skip_char(text, quote)
    return Literal(start, end, prefix, text[quote + 1:end - 1], '', line, False, "'")


def _line_start(text, i):
    j = i - 1
    while j >= 0 and text[j] in ' \t':
        j -= 1
    return j < 0 or text[j] == '\n'


def _directive(text, i):
    m = re.compile(r'#\s*([a-z]+)').match(text, i)
    return m.group(1) if m else ''


def _skip_char(text, i):
    j = i + 1
    while j < len(text) and text[j] != "'" and text[j] != '\n':
        j += 2 if text[j] == '\\' else 1
    return j + 1


def _string(text, start, quote, prefix, line):
    n = len(text)
    if prefix.endswith('R'):
        m = re.compile(r'"([^()\\ \t\n]*)\(').match(text, quote)
        delim = ')' + m.group(1) + '"'
        close = text.find(delim, m.end())
        body = text[m.end():close]
        end = close + len(delim)
    else:
        j = quote + 1
        while j < n and text[j] != '"':
            if text[j] == '\n':
                raise SyntaxError('line %d: unterminated string literal' % line)
            j += 2 if text[j] == '\\' else 1
        body = text[quote + 1:j]
        end = j + 1
    m = IDENT.match(text, end)
    suffix = m.group(0) if m else ''
    widened = _inside_widening_macro(text, start)
    lit = Literal(start, end, prefix, body, suffix, line, widened)
    line += text.count('\n', start, end)
    return lit, end + len(suffix), line


def _inside_widening_macro(text, start):
    # The literal is the macro's first token: QStringLiteral( "..." )
    j = start - 1
    while j >= 0 and text[j] in ' \t\n':
        j -= 1
    if j < 0 or text[j] != '(':
        return False
    j -= 1
    while j >= 0 and text[j] in ' \t\n':
        j -= 1
    k = j
    while k >= 0 and (text[k].isalnum() or text[k] == '_'):
        k -= 1
    return text[k + 1:j + 1] in WIDENING_MACROS


def sources(args):
    if args:
        return args
    found = []
    for root in ROOTS:
        for folder, _, names in os.walk(os.path.join(TOP, root)):
            for name in names:
                if name.endswith(EXTENSIONS):
                    found.append(os.path.join(folder, name))
    return sorted(found)


def read(path):
    with open(path, encoding='utf-8') as f:
        return f.read()


def unconverted(text):
    return [lit for lit in literals(text) if lit.narrow() and lit.non_ascii() and lit.suffix != SUFFIX]


def describe(lit):
    if lit.quote == "'":
        return 'non-ASCII narrow character literal (write the text as a "..."%s string)' % SUFFIX
    if lit.has_ucn():
        return 'narrow literal with a \\u or \\U escape (write the character itself, with %s)' % SUFFIX
    if lit.suffix:
        return 'non-ASCII narrow string literal with the suffix %s instead of %s' % (lit.suffix, SUFFIX)
    return 'non-ASCII narrow string literal not written "..."%s' % SUFFIX


def check(paths):
    bad = 0
    for path in paths:
        for lit in unconverted(read(path)):
            print('%s:%d: %s (it would be UTF-8 bytes, not GBK): %s%s%s' %
                  (os.path.relpath(path, TOP), lit.line, describe(lit), lit.quote, lit.body, lit.quote))
            bad += 1
    if bad:
        print('%d literal(s); `scripts/gbk-literals.py convert FILE...` appends %s, then '
              '`scripts/gbk-literals.py table` adds their characters to the table' % (bad, SUFFIX))
    return 1 if bad else 0


def convert(paths):
    changed = []
    for path in paths:
        text = read(path)
        found = [lit for lit in unconverted(text) if not lit.suffix and lit.quote == '"']
        if not found:
            continue
        for lit in reversed(found):
            text = text[:lit.end] + SUFFIX + text[lit.end:]
        text = with_header(text)
        print('%s: %d literal(s) converted' % (os.path.relpath(path, TOP), len(found)))
        with open(path, 'w', encoding='utf-8') as f:
            f.write(text)
        changed.append(path)
    if changed:
        # The suffix may push a line past the column limit, and the include needs sorting.
        subprocess.run(['clang-format', '-i'] + changed, check=True)
        print('now run `scripts/gbk-literals.py table` to add their characters to the table')
    return 0


INCLUDE = '#include "text/GbkLiteral.h"'
USING = 'using namespace fl::gbk_literals;'


def with_header(text):
    """Includes GbkLiteral.h after the last #include, and outside namespace fl brings the
    operator into scope; clang-format then sorts the include into its block."""
    if INCLUDE in text:
        return text
    last = None
    for m in re.finditer(r'^#include .*$', text, re.M):
        last = m
    at = last.end() + 1 if last else 0
    added = INCLUDE + '\n'
    if not re.search(r'^namespace fl\b', text, re.M) and USING not in text:
        added += '\n' + USING + '\n'
    return text[:at] + added + text[at:]


def characters_in_tree():
    used = set()
    for path in sources([]):
        for lit in literals(read(path)):
            if lit.suffix == SUFFIX and lit.narrow():
                used.update(c for c in lit.body if ord(c) > 127)
    return used


def listed_characters():
    used = set()
    with open(CHARACTERS, encoding='utf-8') as f:
        for row in f:
            if not row.startswith('#'):
                used.update(c for c in row.rstrip('\n') if ord(c) > 127)
    return used


def gbk(c):
    # GB18030 agrees with GBK on every GBK character and is what the sources were written
    # against; a character outside GBK would need four bytes and has no place in a GBK text.
    b = c.encode('gb18030')
    if len(b) != 2:
        raise SystemExit('U+%04X %s is not a GBK character' % (ord(c), c))
    return b


def write_characters(chars):
    rows = ['# The non-ASCII characters of the "..."_gbk literals in the sources, in code point order.',
            '# src/text/GbkTable.h is generated from this list; `scripts/gbk-literals.py table` writes both.']
    ordered = sorted(chars)
    for k in range(0, len(ordered), 40):
        rows.append(''.join(ordered[k:k + 40]))
    return '\n'.join(rows) + '\n'


def render_table(chars):
    out = [
        '// Generated by scripts/gbk-literals.py from src/text/gbk-characters.txt; do not edit.',
        '// The GBK bytes of every non-ASCII character of the "..."_gbk literals, sorted by code',
        '// point so that GbkLiteral.h can search it while compiling.',
        '#pragma once',
        '',
        '// clang-format off',
        '',
        '#include <array>',
        '#include <cstdint>',
        '',
        'namespace fl::gbk_table {',
        '',
        'struct Entry {',
        '  char32_t codePoint;',
        '  std::uint8_t lead;',
        '  std::uint8_t trail;',
        '};',
        '',
        'inline constexpr std::array<Entry, %d> kEntries{{' % len(chars),
    ]
    for c in sorted(chars):
        b = gbk(c)
        out.append('    {0x%04X, 0x%02X, 0x%02X},  // %s' % (ord(c), b[0], b[1], c))
    out += ['}};', '', '}  // namespace fl::gbk_table', '', '// clang-format on', '']
    return '\n'.join(out)


def table(check_only):
    listed = listed_characters()
    used = characters_in_tree()
    rendered = render_table(used)
    current = read(TABLE) if os.path.exists(TABLE) else ''
    if check_only:
        ok = True
        if used != listed:
            print('src/text/gbk-characters.txt is not the characters of the _gbk literals: '
                  'missing %r, unused %r' % (''.join(sorted(used - listed)), ''.join(sorted(listed - used))))
            ok = False
        if render_table(listed) != current:
            print('src/text/GbkTable.h is not what src/text/gbk-characters.txt gives')
            ok = False
        if not ok:
            print('run scripts/gbk-literals.py table')
        return 0 if ok else 1
    with open(CHARACTERS, 'w', encoding='utf-8') as f:
        f.write(write_characters(used))
    with open(TABLE, 'w', encoding='utf-8') as f:
        f.write(rendered)
    print('%d characters (%d added, %d dropped)' % (len(used), len(used - listed), len(listed - used)))
    return 0


def main(argv):
    if len(argv) < 2 or argv[1] not in ('check', 'convert', 'table'):
        print(__doc__)
        return 2
    if argv[1] == 'check':
        return check(sources(argv[2:]))
    if argv[1] == 'convert':
        return convert(sources(argv[2:]))
    return table('--check' in argv[2:])


if __name__ == '__main__':
    sys.exit(main(sys.argv))
