#!/usr/bin/env python3
"""The layer rules of CODING.md, checked on the source files.

    checkrules.py sql <source root>
        SQL text, SQLite calls or QSql types outside storage/ and backup/.
    checkrules.py widgets <layers file>
        A Qt Widgets header in a file of a library without a window.
    checkrules.py writes <layers file>
        A file written, made, renamed or removed in a window's file.
    checkrules.py format <source root>
        Lines changed since the base in tools/format-base that clang-format
        would change (or every line, once the base says the tree is formatted).
    checkrules.py selftest
        Plants a violation of each rule in a scratch tree and checks that each
        check finds it, and that the clean twin of each file passes.

The layers file is written by tests/rules/CMakeLists.txt from the build's own
targets: "windowless <file>" for the sources of the libraries named in
nalu_forbid_widgets(), "window <file>" for the sources of the libraries that
link Qt Widgets, "widgetheaders <folder>" for Qt's own QtWidgets headers.

Every finding is printed as "<file>:<line>: <what>: <text>"; the exit code is
1 when there is one, 0 when there is none, 77 when the check cannot run here
(no git, no clang-format, a base that is not in this clone).
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
SOURCE_SUFFIXES = ('.cpp', '.h')

# Folders whose files may speak SQL: the database layer and the backup, which
# checks and swaps whole database files. The tests and the benchmarks build
# and inspect their databases directly, as fixtures and measurements; they
# are not part of the program.
SQL_HOMES = ('storage', 'backup')
NOT_PROGRAM = ('tests', 'bench', 'packaging', 'resources', 'tools')

SQL_KEYWORDS = re.compile(
    r'\b(SELECT|INSERT\s+(OR\s+\w+\s+)?INTO|UPDATE\s+\w+\s+SET|DELETE\s+FROM|'
    r'(CREATE|DROP)\s+(TEMP\s+)?(TABLE|INDEX|UNIQUE\s+INDEX|TRIGGER|VIEW)|ALTER\s+TABLE|PRAGMA|'
    r'BEGIN(\s+(IMMEDIATE|EXCLUSIVE|DEFERRED|TRANSACTION))?\s*;?$|COMMIT|ROLLBACK|SAVEPOINT|VACUUM|'
    r'ATTACH\s+DATABASE|FROM\s+\w+|WHERE\s+\w+|VALUES\s*\(|ORDER\s+BY|GROUP\s+BY|sqlite_master)\b')
TABLE_NAME = re.compile(r'\binw_\w+')
# The engine's calls and statements; the opaque connection handle (sqlite3 *)
# that storage/ hands out may be passed on.
SQL_CODE = re.compile(r'\b(QSql\w*|sqlite3_\w+)')

WIDGET_INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
# When Qt's headers cannot be listed: the names a widget header has.
WIDGET_NAME = re.compile(r'^(QtWidgets(/.*)?|QWidget|Q\w*Widget\w*|QApplication|QDialog\w*|QMainWindow|'
                         r'QMessageBox|QPushButton|QLabel|QLineEdit|QComboBox|QMenu\w*|QAction|QLayout|'
                         r'Q[HVG]\w*Layout|QStyle\w*|QAbstract\w*View|QAbstractButton|QFileDialog)$')

FILE_WRITES = [
    (re.compile(r'\b(QIODevice|QFile|QFileDevice)::(WriteOnly|ReadWrite|Append|Truncate|NewOnly)\b'),
     'opened for writing'),
    (re.compile(r'\bQSaveFile\b'), 'QSaveFile'),
    (re.compile(r'\b(std::)?(o?fstream)\b'), 'file stream'),
    (re.compile(r'\b(fopen|freopen|fdopen)\s*\([^;]*"[^"]*[wa+][^"]*"'), 'fopen for writing'),
    (re.compile(r'\bO_(WRONLY|RDWR|CREAT|TRUNC|APPEND|TMPFILE)\b'), 'open() for writing'),
    (re.compile(r'(?<![\w.>])::\s*(unlink|unlinkat|rename|renameat2?|mkdir|mkdirat|rmdir|truncate|ftruncate|'
                r'link|linkat|symlink|symlinkat|creat|write|pwrite|fchmod|chmod)\s*\('), 'system call that writes'),
    (re.compile(r'\bQFile::(remove|rename|copy|link|moveToTrash|setPermissions|resize)\s*\('), 'QFile change'),
    (re.compile(r'\.\s*(mkpath|mkdir|rmpath|rmdir|removeRecursively)\s*\('), 'folder made or removed'),
    (re.compile(r'\bQDir\s*\([^;]*\)\s*\.\s*(remove|rename)\s*\('), 'QDir change'),
    (re.compile(r'\b(QPdfWriter|QImageWriter|QTextDocumentWriter)\b'), 'file writer'),
]


def strip_comments(text):
    """The text with comments blanked (line numbers kept); strings stay."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            j = text.find('\n', i)
            j = n if j < 0 else j
            i = j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append('\n' * text.count('\n', i, j))
            i = j
        elif c == 'R' and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == '_')):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = text.find(')' + m.group(1) + '"', i)
            end = n if end < 0 else end + len(m.group(1)) + 2
            out.append(text[i:end])
            i = end
        elif c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum())):
            j = i + 1
            while j < n and text[j] != c and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            out.append(text[i:j + 1])
            i = j + 1
        else:
            out.append(c)
            i += 1
    return ''.join(out)


STRING = re.compile(r'R"([^(\s]*)\((.*?)\)\1"|"((?:[^"\\\n]|\\.)*)"', re.S)


def lines_of(path):
    with open(path, encoding='utf-8', errors='replace') as f:
        return strip_comments(f.read()).split('\n')


def source_files(root):
    """The program's source files below root, build folders left out."""
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if not d.startswith('.')
                         and not os.path.exists(os.path.join(folder, d, 'CMakeCache.txt')))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(folder, name)


def report(findings):
    for path, number, what, text in findings:
        print('%s:%d: %s: %s' % (path, number, what, text.strip()))
    if findings:
        print('%d finding(s)' % len(findings))
    return 1 if findings else 0


def check_sql(root):
    findings = []
    for path in source_files(root):
        top = os.path.relpath(path, root).split(os.sep)[0]
        if top in SQL_HOMES or top in NOT_PROGRAM:
            continue
        text = '\n'.join(lines_of(path))
        for m in SQL_CODE.finditer(text):
            number = text.count('\n', 0, m.start()) + 1
            findings.append((path, number, 'database type or call', m.group(0)))
        for m in STRING.finditer(text):
            literal = m.group(2) if m.group(2) is not None else m.group(3)
            if SQL_KEYWORDS.search(literal) or TABLE_NAME.search(literal):
                number = text.count('\n', 0, m.start()) + 1
                findings.append((path, number, 'SQL text', m.group(0)))
    return report(findings)


def read_layers(path):
    layers = {'windowless': [], 'window': [], 'widgetheaders': []}
    with open(path, encoding='utf-8') as f:
        for line in f:
            kind, _, value = line.rstrip('\n').partition(' ')
            if kind in layers and value:
                layers[kind].append(value)
    return layers


def widget_header_names(folders):
    names = set()
    for folder in folders:
        if os.path.isdir(folder):
            names.update(os.listdir(folder))
    return names


def check_widgets(layers_path):
    layers = read_layers(layers_path)
    if not layers['windowless']:
        print('no file of a library without a window is listed in %s' % layers_path)
        return 1
    names = widget_header_names(layers['widgetheaders'])
    findings = []
    for path in layers['windowless']:
        for number, line in enumerate(lines_of(path), 1):
            m = WIDGET_INCLUDE.match(line)
            if not m:
                continue
            header = m.group(1)
            base = header.split('/')[-1]
            if header.startswith('QtWidgets') or (names and base in names and '/' not in header) \
                    or (not names and WIDGET_NAME.match(header)):
                findings.append((path, number, 'widget header in a library without a window', line))
    return report(findings)


def check_writes(layers_path):
    layers = read_layers(layers_path)
    if not layers['window']:
        print('no window file is listed in %s' % layers_path)
        return 1
    findings = []
    for path in layers['window']:
        for number, line in enumerate(lines_of(path), 1):
            for pattern, what in FILE_WRITES:
                if pattern.search(line):
                    findings.append((path, number, 'file write in a window\'s file (%s)' % what, line))
    return report(findings)


def format_base(root):
    with open(os.path.join(root, 'tools', 'format-base'), encoding='utf-8') as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith('#'):
                return line
    return ''


def check_format(root):
    clang_format = shutil.which('clang-format')
    if not clang_format:
        print('clang-format is not installed: not checked')
        return SKIP
    base = format_base(root)
    if base == 'tree':
        findings = []
        for path in source_files(root):
            rel = os.path.relpath(path, root)
            if rel.split(os.sep)[0] == 'build':
                continue
            with open(path, 'rb') as f:
                before = f.read()
            after = subprocess.run([clang_format, '--style=file', path], capture_output=True, check=True).stdout
            if before != after:
                findings.append((path, 1, 'not formatted', 'clang-format -i --style=file ' + rel))
        return report(findings)
    if not shutil.which('git') or subprocess.run(['git', '-C', root, 'rev-parse', '--git-dir'],
                                                 capture_output=True).returncode != 0:
        print('%s is no git checkout: the changed lines are not known, not checked' % root)
        return SKIP
    if subprocess.run(['git', '-C', root, 'cat-file', '-e', base + '^{commit}'], capture_output=True).returncode:
        print('the base %s is not in this clone (a shallow one?): not checked' % base)
        return SKIP
    # The lines changed since the base, committed or not, as clang-format
    # would write them.
    diff = subprocess.run(['git', '-C', root, 'diff', '-U0', '--no-color', '--diff-filter=AM', base, '--',
                           '*.cpp', '*.h'], capture_output=True, text=True, check=True).stdout
    findings = []
    for path, ranges in changed_lines(diff).items():
        full = os.path.join(root, path)
        if not ranges or not os.path.exists(full):
            continue
        args = [clang_format, '--style=file', '--assume-filename=' + full]
        for first, last in ranges:
            args.append('--lines=%d:%d' % (first, last))
        with open(full, 'rb') as f:
            before = f.read()
        after = subprocess.run(args, input=before, capture_output=True, check=True).stdout
        if before != after:
            shown = subprocess.run(['diff', '-u', full, '-'], input=after, capture_output=True).stdout
            findings.append((full, first_difference(before, after), 'changed line not formatted',
                             shown.decode('utf-8', 'replace')))
    return report(findings)


def changed_lines(diff):
    files = {}
    current = None
    for line in diff.splitlines():
        if line.startswith('+++ '):
            current = line[6:] if line.startswith('+++ b/') else None
            if current is not None:
                files.setdefault(current, [])
        elif line.startswith('@@') and current is not None:
            m = re.match(r'@@ -\S+ \+(\d+)(?:,(\d+))? @@', line)
            first, count = int(m.group(1)), int(m.group(2) or 1)
            if count:
                files[current].append((first, first + count - 1))
    return files


def first_difference(before, after):
    a, b = before.split(b'\n'), after.split(b'\n')
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i + 1
    return min(len(a), len(b))


# --- self test ---------------------------------------------------------------

PLANTED = {
    'sql': [
        ('items/planted.cpp', 'QSqlQuery query(db::readConnection());\n'),
        ('items/planted.cpp', 'const char *const kList = "SELECT id FROM inw_data";\n'),
        ('app/planted.cpp', 'auto s = QStringLiteral("DELETE FROM x WHERE id = 1");\n'),
        ('kinds/planted.h', 'const char *k = "UPDATE inw_rodzaj SET nazwa = ?";\n'),
        ('ui/planted.cpp', 'sqlite3_exec(handle, text, nullptr, nullptr, nullptr);\n'),
    ],
    'widgets': [
        ('windowless', '#include <QWidget>\n'),
        ('windowless', '#include <QtWidgets/QLabel>\n'),
        ('windowless', '#  include <QPushButton>\n'),
        ('windowless', '#include <QtWidgets>\n'),
    ],
    'writes': [
        ('window', 'file.open(QIODevice::WriteOnly);\n'),
        ('window', 'QSaveFile out(path);\n'),
        ('window', 'std::ofstream out(path);\n'),
        ('window', 'FILE *f = fopen(path, "wb");\n'),
        ('window', 'int fd = ::open(path, O_WRONLY | O_CREAT, 0600);\n'),
        ('window', 'QDir().mkpath(path);\n'),
        ('window', 'QFile::remove(path);\n'),
        ('window', 'QDir(folder).removeRecursively();\n'),
        ('window', '::rename(from, to);\n'),
    ],
}
# Look-alikes every check must let pass: the words in comments, in Polish
# texts, in names of the program's own functions.
CLEAN = {
    'sql': ('items/clean.cpp', '// QSqlQuery and "SELECT" in a comment\n'
            'const QString k = QStringLiteral("Wybierz rodzaj");\n'
            'void selectRow(int row);\nitems::remove(id);\n'),
    'widgets': ('windowless', '#include <QImage>\n#include "widgets/datagrid/datagrid.h" // a note\n'
                '// #include <QWidget>\n'),
    'writes': ('window', 'QFile file(path);\nfile.open(QIODevice::ReadOnly);\nname.remove(0, 1);\n'
               '// QSaveFile is not used here\nitems::remove(id);\nkinds::renameKind(id, name);\n'),
}


def run_check(kind, root, layers):
    argument = root if kind == 'sql' else layers
    with open(os.devnull, 'w') as quiet:
        saved = sys.stdout
        sys.stdout = quiet
        try:
            return {'sql': check_sql, 'widgets': check_widgets, 'writes': check_writes}[kind](argument)
        finally:
            sys.stdout = saved


def plant(root, layers, kind, where, text):
    path = os.path.join(root, where if kind == 'sql' else 'feature/planted_%s.cpp' % where)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w', encoding='utf-8') as f:
        f.write('#include "feature/other.h"\n\nnamespace {\n' + text + '}\n')
    with open(layers, 'w', encoding='utf-8') as f:
        f.write('%s %s\n' % ('window' if where == 'window' else 'windowless', path))
        # Whichever kind is not under test still lists one file.
        f.write('%s %s\n' % ('windowless' if where == 'window' else 'window', os.path.join(root, 'empty.cpp')))
    open(os.path.join(root, 'empty.cpp'), 'w').close()
    return path


def selftest_format(scratch):
    if not shutil.which('git') or not shutil.which('clang-format'):
        print('selftest: git or clang-format missing, the format check is not tried')
        return []
    failures = []
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.join(scratch, 'fmt')
    os.makedirs(os.path.join(root, 'tools'))
    shutil.copy(os.path.join(here, '..', '..', '.clang-format'), os.path.join(root, '.clang-format'))
    git = ['git', '-C', root, '-c', 'user.name=t', '-c', 'user.email=t@t', '-c', 'commit.gpgsign=false']
    subprocess.run(['git', 'init', '-q', root], check=True)
    with open(os.path.join(root, 'a.cpp'), 'w') as f:
        f.write('int  badly   spaced = 1;\n\nint f()\n{\n    return 1;\n}\n')
    with open(os.path.join(root, 'tools', 'format-base'), 'w') as f:
        f.write('# base\nHEAD\n')
    subprocess.run(git + ['add', '-A'], check=True)
    subprocess.run(git + ['commit', '-q', '-m', 'base'], check=True)
    base = subprocess.run(git + ['rev-parse', 'HEAD'], capture_output=True, text=True, check=True).stdout.strip()
    with open(os.path.join(root, 'tools', 'format-base'), 'w') as f:
        f.write(base + '\n')
    cases = [
        ('an old badly formatted line, untouched', 'int g()\n{\n    return 2;\n}\n', 0),
        ('a changed line badly formatted', 'int g()\n{\n    return  2 ;\n}\n', 1),
        ('a brace of a new if on its own line', 'int g(int x)\n{\n    if (x)\n    {\n        return 2;\n    }\n'
         '    return 0;\n}\n', 1),
    ]
    for name, added, expected in cases:
        with open(os.path.join(root, 'a.cpp'), 'w') as f:
            f.write('int  badly   spaced = 1;\n\nint f()\n{\n    return 1;\n}\n\n' + added)
        with open(os.devnull, 'w') as quiet:
            saved = sys.stdout
            sys.stdout = quiet
            try:
                got = check_format(root)
            finally:
                sys.stdout = saved
        if got != expected:
            failures.append('format: %s: exit %d, expected %d' % (name, got, expected))
    return failures


def selftest():
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        for kind, cases in PLANTED.items():
            for where, text in cases:
                root = tempfile.mkdtemp(dir=scratch)
                layers = os.path.join(root, 'layers.txt')
                plant(root, layers, kind, where, text)
                if run_check(kind, root, layers) != 1:
                    failures.append('%s: not found: %s' % (kind, text.strip()))
            root = tempfile.mkdtemp(dir=scratch)
            layers = os.path.join(root, 'layers.txt')
            where, text = CLEAN[kind]
            plant(root, layers, kind, where, text)
            if run_check(kind, root, layers) != 0:
                failures.append('%s: a clean file was refused: %s' % (kind, text.strip()))
        # The SQL may live in its homes.
        root = tempfile.mkdtemp(dir=scratch)
        for home in SQL_HOMES:
            plant(root, os.path.join(root, 'layers.txt'), 'sql', home + '/a.cpp', PLANTED['sql'][1][1])
        if run_check('sql', root, None) != 0:
            failures.append('sql: SQL in storage/ or backup/ was refused')
        failures += selftest_format(scratch)
    for failure in failures:
        print('selftest: ' + failure)
    print('selftest: %s' % ('failed' if failures else 'every planted violation found, every clean file passed'))
    return 1 if failures else 0


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    command = argv[1]
    if command == 'selftest':
        return selftest()
    if len(argv) != 3:
        print(__doc__)
        return 2
    checks = {'sql': check_sql, 'widgets': check_widgets, 'writes': check_writes, 'format': check_format}
    if command not in checks:
        print(__doc__)
        return 2
    return checks[command](argv[2])


if __name__ == '__main__':
    sys.exit(main(sys.argv))
