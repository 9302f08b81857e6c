#!/usr/bin/env python3
"""Fails when two source files of one library keep a name of the same spelling to themselves.

Each library compiles in batches of files (CMake's unity build): the files of a batch are one
translation unit, so what a file keeps to itself reaches the files after it in its batch.
Two files that define the same file-local name build only while they fall in different
batches, and adding or removing any file of the library can bring them together. This check
makes that impossible whatever the batches are. Within one library:
  - every name that a file keeps to itself is defined by that file alone: everything declared
    at the top of an anonymous namespace (functions, variables, types, aliases, the enumerators
    of a plain enum, using-declarations), names declared `static` at namespace scope, `const`
    and `constexpr` variables there, and types and aliases defined at namespace scope. Two
    overloads of one name count as one name: in a batch a call could pick the other file's.
    Aliases and using-declarations of one spelling for one thing may repeat;
  - no such name meets a name that another file's `using namespace` at namespace scope brings
    into the batch (the namespaces of the repository's headers), and no two namespaces that
    files bring in declare one name for different things;
  - no such name is the name of a C library function that another file calls unqualified
    (with --cxx, whose preprocessor reads the C library's headers);
  - no file leaves a macro defined, or brings in a namespace whose names this check cannot
    see (the framework's), for the files after it.

Usage:
  check-file-local-names.py [--cxx COMPILER] LIBRARY=LIST_FILE ...
      each list file holds a library's batched sources, one path a line (CMake writes them)
  check-file-local-names.py [--cxx COMPILER] --library NAME FILE ...
      the files of one library
"""

import os
import re
import subprocess
import sys
import tempfile

IDENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
TOKEN = re.compile(
    r"""
    (?P<ws>\s+)
  | (?P<ident>[A-Za-z_][A-Za-z0-9_]*)
  | (?P<number>\.?[0-9](?:[0-9A-Za-z_.']|[eEpP][+-])*)
  | (?P<punct>::|->\*?|\.\*|\+\+|--|<<=|>>=|<=>|[<>=!+\-*/%&|^]=|&&|\|\||\.\.\.|[{}()\[\];,<>=+\-*/%&|^!~?:.#@$\\])
  """,
    re.VERBOSE,
)

SPECIFIERS = {
    "static", "const", "constexpr", "inline", "extern", "volatile", "mutable", "thread_local",
    "constinit", "consteval", "virtual", "explicit", "friend", "typename", "unsigned", "signed",
    "register", "noexcept",
}


class Source:
    """A source file reduced to tokens: comments, literals and preprocessor lines taken out."""

    def __init__(self, path):
        self.path = path
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        self.macros_left = []  # (name, line) of macros defined and not undefined later
        self.tokens = []  # (text, line)
        self._scan(text)

    def _scan(self, text):
        defined = {}
        i, n, line = 0, len(text), 1
        at_line_start = True
        while i < n:
            c = text[i]
            if c == "\n":
                line += 1
                at_line_start = True
                i += 1
                continue
            if c in " \t\r\f\v":
                i += 1
                continue
            if text.startswith("//", i):
                j = text.find("\n", i)
                i = n if j < 0 else j
                continue
            if text.startswith("/*", i):
                j = text.find("*/", i + 2)
                j = n if j < 0 else j + 2
                line += text.count("\n", i, j)
                i = j
                continue
            if c == "#" and at_line_start:
                # A directive, with its continuation lines.
                j = i
                while True:
                    k = text.find("\n", j)
                    if k < 0:
                        k = n
                        break
                    if text[k - 1] == "\\":
                        j = k + 1
                        continue
                    break
                directive = re.sub(r"/\*.*?\*/|//.*", " ", text[i + 1 : k].replace("\\\n", " "))
                m = re.match(r"\s*(define|undef)\s+([A-Za-z_][A-Za-z0-9_]*)", directive)
                if m:
                    if m.group(1) == "define":
                        defined[m.group(2)] = line
                    else:
                        defined.pop(m.group(2), None)
                line += text.count("\n", i, k)
                i = k
                continue
            at_line_start = False
            # Raw strings, strings and character literals become one placeholder token.
            m = re.match(r'(?:u8|u|U|L)?R"([^()\\\s]{0,16})\(', text[i : i + 24])
            if m:
                end = text.find(")" + m.group(1) + '"', i + m.end())
                end = n if end < 0 else end + len(m.group(1)) + 2
                line += text.count("\n", i, end)
                self.tokens.append(('""', line))
                i = end
                continue
            m = re.match(r'(?:u8|u|U|L)?(["\'])', text[i : i + 3])
            if m and (m.start(1) == 0 or not IDENT.match(text[i - 1] if i else " ")):
                quote = m.group(1)
                j = i + m.end()
                while j < n and text[j] != quote:
                    j += 2 if text[j] == "\\" else 1
                self.tokens.append(('""' if quote == '"' else "''", line))
                i = j + 1
                continue
            m = TOKEN.match(text, i)
            if not m:
                self.tokens.append((c, line))
                i += 1
                continue
            if m.lastgroup != "ws":
                self.tokens.append((m.group(), line))
            i = m.end()
        self.macros_left = sorted(defined.items(), key=lambda item: item[1])


def skip_group(tokens, i):
    """tokens[i] opens a bracket group: the index after its matching close."""
    pairs = {"(": ")", "[": "]", "{": "}"}
    stack = [pairs[tokens[i][0]]]
    i += 1
    while i < len(tokens) and stack:
        t = tokens[i][0]
        if t in pairs:
            stack.append(pairs[t])
        elif t == stack[-1]:
            stack.pop()
        i += 1
    return i


def skip_angles(tokens, i):
    """tokens[i] is the '<' of a template parameter or argument list: the index after its '>'."""
    depth = 0
    while i < len(tokens):
        t = tokens[i][0]
        if t in "([{":
            i = skip_group(tokens, i)
            continue
        if t == "<":
            depth += 1
        elif t == ">":
            depth -= 1
        elif t == ">>":
            depth -= 2
        i += 1
        if depth <= 0:
            return i
    return i


def is_macro_name(name):
    return name.isupper() or (name.upper() == name and "_" in name)


def unqualified_calls(tokens):
    """Names called without a qualification ("link (a, b)", not "x.link (", "::link (" or a
    declaration "int link (")."""
    calls = set()
    for i in range(1, len(tokens) - 1):
        name = tokens[i][0]
        if tokens[i + 1][0] != "(" or not IDENT.fullmatch(name):
            continue
        before = tokens[i - 1][0]
        if before in ("::", ".", "->", "*", "&", "&&", ">", "~") or (IDENT.fullmatch(before) and before != "return"):
            continue
        calls.add(name)
    return calls


def c_library_names(compiler):
    """The functions and variables that the C library's and the system's headers declare in the
    global namespace, where a file-local name of the same spelling meets them in a batch."""
    headers = [
        "math.h", "stdio.h", "stdlib.h", "string.h", "time.h", "signal.h", "errno.h", "unistd.h", "fcntl.h",
        "sys/stat.h", "sys/mman.h", "sys/file.h", "sys/types.h", "dlfcn.h", "pthread.h", "strings.h",
    ]
    text = "#define _GNU_SOURCE 1\n" + "".join(f"#include <{h}>\n" for h in headers)
    try:
        # Read as C: the same declarations, without the C++ library's templates around them.
        result = subprocess.run(
            [compiler, "-E", "-P", "-x", "c", "-"], input=text, capture_output=True, text=True, check=True
        )
    except (OSError, subprocess.CalledProcessError):
        return set()
    with tempfile.NamedTemporaryFile("w", suffix=".h", delete=False) as f:
        f.write(result.stdout)
    try:
        names = Scanner(Source(f.name), record_all=True).run()
    finally:
        os.unlink(f.name)
    return {key for key in names if "::" not in key and not key.startswith("#define ") and not key.startswith("_")}


class Scanner:
    """The names a source file keeps to itself, or (record_all, for headers) every name it
    declares at namespace scope; and the namespaces its using-directives at namespace scope
    bring in."""

    def __init__(self, source, record_all=False):
        self.source = source
        self.tokens = source.tokens
        self.record_all = record_all
        self.names = {}  # key -> (line, what)
        self.directives = []  # (namespace, line)

    def add(self, scope, name, line, what):
        key = scope + name
        if key not in self.names:
            self.names[key] = (line, what)

    def run(self):
        self.scope(0, "", local=False)
        for name, line in self.source.macros_left:
            self.names.setdefault("#define " + name, (line, "macro"))
        return self.names

    def scope(self, i, prefix, local):
        """Declarations of one namespace body, from tokens[i] to its closing brace."""
        tokens = self.tokens
        while i < len(tokens):
            t, line = tokens[i]
            if t == "}":
                return i + 1
            if t == ";":
                i += 1
                continue
            if t == "namespace":
                j = i + 1
                name = []
                while j < len(tokens) and tokens[j][0] not in ("{", "=", ";"):
                    if tokens[j][0] != "inline":
                        name.append(tokens[j][0])
                    j += 1
                if j < len(tokens) and tokens[j][0] == "{":
                    # An anonymous namespace's names are seen as the enclosing namespace's.
                    if name:
                        i = self.scope(j + 1, prefix + "".join(name) + "::", local)
                    else:
                        i = self.scope(j + 1, prefix, True)
                    continue
                if j < len(tokens) and tokens[j][0] == "=" and local and name:
                    end = self.skip_statement(j)
                    target = "".join(tok for tok, _ in tokens[j + 1 : end - 1])
                    self.add(prefix, name[0], line, "namespace alias of " + target)
                    i = end
                    continue
                i = self.skip_statement(j)
                continue
            if t == "extern" and i + 1 < len(tokens) and tokens[i + 1][0] == '""':
                if i + 2 < len(tokens) and tokens[i + 2][0] == "{":
                    i = self.scope(i + 3, prefix, local)
                    continue
                i += 2
                continue
            i = self.declaration(i, prefix, local)
        return i

    def skip_statement(self, i):
        while i < len(self.tokens):
            t = self.tokens[i][0]
            if t in "([{":
                i = skip_group(self.tokens, i)
                continue
            if t == ";":
                return i + 1
            if t == "}":
                return i
            i += 1
        return i

    def declaration(self, i, prefix, local):
        tokens = self.tokens
        start_line = tokens[i][1]
        specifiers = set()
        # Attributes, templates and specifiers ahead of the declaration.
        while i < len(tokens):
            t = tokens[i][0]
            if t == "[" and i + 1 < len(tokens) and tokens[i + 1][0] == "[":
                i = skip_group(tokens, i)
                continue
            if t in ("alignas", "__attribute__", "__declspec") and i + 1 < len(tokens) and tokens[i + 1][0] == "(":
                i = skip_group(tokens, i + 1)
                continue
            if t == "template" and i + 1 < len(tokens) and tokens[i + 1][0] == "<":
                i = skip_angles(tokens, i + 1)
                continue
            if t in ("static", "const", "constexpr", "inline", "extern", "thread_local", "constinit"):
                specifiers.add(t)
                i += 1
                continue
            break
        if i >= len(tokens):
            return i
        t, line = tokens[i]

        if t in ("static_assert", "using") and t == "static_assert":
            return self.skip_statement(i)
        if t == "using":
            end = self.skip_statement(i)
            if i + 1 < len(tokens) and tokens[i + 1][0] == "namespace":
                nominated = "".join(tok for tok, _ in tokens[i + 2 : end - 1])
                self.directives.append((nominated[2:] if nominated.startswith("::") else nominated, line))
                return end
            if i + 2 < len(tokens) and IDENT.fullmatch(tokens[i + 1][0]) and tokens[i + 2][0] == "=":
                target = " ".join(tok for tok, _ in tokens[i + 3 : end - 1])
                self.add(prefix, tokens[i + 1][0], line, "type alias of " + target)
            else:
                # A using-declaration brings another namespace's name into this scope.
                named = [tok for tok, _ in tokens[i + 1 : end - 1] if tok != "typename"]
                if len(named) >= 3 and named[-2] == "::" and IDENT.fullmatch(named[-1]):
                    self.add(prefix, named[-1], line, "using-declaration of " + "".join(named))
            return end
        if t == "typedef":
            j = self.skip_statement(i)
            names = [tok for tok, _ in tokens[i:j] if IDENT.fullmatch(tok)]
            if names:
                target = " ".join(tok for tok, _ in tokens[i + 1 : j - 2])
                self.add(prefix, names[-1], line, "type alias of " + target)
            return j
        if t in ("class", "struct", "union", "enum"):
            return self.type_declaration(i, prefix, local)

        # A macro call at namespace scope (a test, a singleton's definition): its arguments and
        # any body that follows belong to the macro.
        if IDENT.fullmatch(t) and is_macro_name(t) and i + 1 < len(tokens) and tokens[i + 1][0] == "(":
            j = skip_group(tokens, i + 1)
            if j < len(tokens) and tokens[j][0] == "{":
                return skip_group(tokens, j)
            if j < len(tokens) and tokens[j][0] == ";":
                return j + 1
            return j

        # A function or a variable: its name is the last identifier ahead of the declarator's
        # end, unless a qualification shows a member or an entity declared elsewhere.
        j = i
        name, name_line, qualified, is_operator = None, line, False, False
        while j < len(tokens):
            tok = tokens[j][0]
            if tok == "<" and name is not None and not is_operator:
                j = skip_angles(tokens, j)
                continue
            if tok == "operator":
                is_operator = True
                name, name_line = "operator", tokens[j][1]
                qualified = j > 0 and tokens[j - 1][0] == "::"
                j += 1
                # The operator's own symbol, up to its parameter list.
                if j < len(tokens) and tokens[j][0] == "(" and j + 1 < len(tokens) and tokens[j + 1][0] == ")":
                    name += "()"
                    j += 2
                while j < len(tokens) and tokens[j][0] != "(":
                    name += tokens[j][0]
                    j += 1
                break
            if tok in ("(", "=", "{", "[", ";", ",", ":"):
                break
            if tok == "}":
                return j
            if IDENT.fullmatch(tok):
                name, name_line = tok, tokens[j][1]
                qualified = j > 0 and tokens[j - 1][0] == "::"
            j += 1
        end = j
        is_function = False
        if end < len(tokens) and tokens[end][0] == "(":
            k = skip_group(tokens, end)
            # A function declarator: a definition's body or a declaration's end follows the
            # qualifiers; a variable initialised in parentheses is followed by ';' at once.
            q = k
            while q < len(tokens) and tokens[q][0] in ("const", "noexcept", "override", "final", "&", "&&", "volatile"):
                q = skip_group(tokens, q + 1) if (tokens[q][0] == "noexcept" and q + 1 < len(tokens) and tokens[q + 1][0] == "(") else q + 1
            if q < len(tokens) and tokens[q][0] == "->":
                while q < len(tokens) and tokens[q][0] not in ("{", ";", "="):
                    q += 1
            if q < len(tokens) and tokens[q][0] in ("{", ":"):
                is_function = True
                # Skip a constructor's initialisers, then the body.
                while q < len(tokens) and tokens[q][0] != "{":
                    q = skip_group(tokens, q) if tokens[q][0] in "([" else q + 1
                after = skip_group(tokens, q) if q < len(tokens) else q
            elif q < len(tokens) and tokens[q][0] == "=":
                # "= default", "= delete" or a variable whose type ends in a call (rare).
                after = self.skip_statement(q)
                is_function = tokens[q + 1][0] in ("default", "delete", "0") if q + 1 < len(tokens) else False
            else:
                after = self.skip_statement(k)
                paren_tokens = [tok for tok, _ in tokens[end + 1 : k - 1]]
                is_function = not paren_tokens or not any(
                    tok in ('""', "''") or re.match(r"[0-9.]", tok) for tok in paren_tokens
                )
                if "const" in specifiers or "constexpr" in specifiers:
                    is_function = is_function and not (local or prefix == "")
        else:
            after = self.skip_statement(end)

        if name is None or qualified:
            return after
        if name in SPECIFIERS:
            return after
        declarators = [(name, name_line)]
        if not is_function:
            declarators += self.more_declarators(end, after)
        for name, name_line in declarators:
            if self.record_all:
                self.add(prefix, name, name_line, "function" if is_function else "variable")
            elif local:
                self.add(prefix, name, name_line, "function" if is_function else "variable")
            elif "static" in specifiers:
                self.add(prefix, name, name_line, "static function" if is_function else "static variable")
            elif not is_function and ("const" in specifiers or "constexpr" in specifiers) and not (
                {"extern", "inline"} & specifiers
            ):
                self.add(prefix, name, name_line, "constant")
        return after

    def more_declarators(self, i, end):
        """The names of the declarators after the first one ("int a = 1, b = 2;"), tokens[i:end]."""
        tokens = self.tokens
        names = []
        while i < end:
            tok = tokens[i][0]
            if tok in "([{":
                i = skip_group(tokens, i)
                continue
            if tok == ",":
                j = i + 1
                while j < end and tokens[j][0] in ("*", "&", "&&"):
                    j += 1
                if (
                    j + 1 < end
                    and IDENT.fullmatch(tokens[j][0])
                    and tokens[j + 1][0] in ("=", "{", "(", "[", ",", ";")
                ):
                    names.append(tokens[j])
            i += 1
        return names

    def type_declaration(self, i, prefix, local):
        tokens = self.tokens
        keyword, line = tokens[i]
        j = i + 1
        scoped = False
        if keyword == "enum" and j < len(tokens) and tokens[j][0] in ("class", "struct"):
            scoped = True
            j += 1
        name = None
        qualified = False
        while j < len(tokens) and tokens[j][0] not in ("{", ";", ":", "(", "=", "*", "&"):
            tok = tokens[j][0]
            if tok == "[" and j + 1 < len(tokens) and tokens[j + 1][0] == "[":
                j = skip_group(tokens, j)
                continue
            if tok == "<":
                j = skip_angles(tokens, j)
                continue
            if IDENT.fullmatch(tok) and tok not in ("final", "alignas"):
                name = tok
                qualified = j > 0 and tokens[j - 1][0] == "::"
            j += 1
        # The base clause or the enum's underlying type.
        while j < len(tokens) and tokens[j][0] not in ("{", ";"):
            if tokens[j][0] in "([":
                j = skip_group(tokens, j)
                continue
            if tokens[j][0] == "<":
                j = skip_angles(tokens, j)
                continue
            j += 1
        has_body = j < len(tokens) and tokens[j][0] == "{"
        body_start = j
        if has_body:
            j = skip_group(tokens, j)
        if name is not None and not qualified and (has_body or local or self.record_all):
            what = {"class": "class", "struct": "struct", "union": "union", "enum": "enum"}[keyword]
            if has_body or local:
                self.add(prefix, name, line, what)
        if has_body and keyword == "enum" and not scoped:
            # A plain enum's enumerators belong to the enclosing scope.
            k = body_start + 1
            expect = True
            while k < j - 1:
                tok = tokens[k][0]
                if expect and IDENT.fullmatch(tok):
                    self.add(prefix, tok, tokens[k][1], "enumerator")
                    expect = False
                elif tok == ",":
                    expect = True
                elif tok in "([{":
                    k = skip_group(tokens, k)
                    continue
                k += 1
        # Declarators after the body ("struct { ... } table[] = ...;").
        if j < len(tokens) and tokens[j][0] == ";":
            return j + 1
        rest = self.skip_statement(j)
        names = [(tok, ln) for tok, ln in tokens[j:rest] if IDENT.fullmatch(tok)]
        if names and (local or has_body):
            tok, ln = names[0]
            if tok not in SPECIFIERS and (local or self.record_all):
                self.add(prefix, tok, ln, "variable")
        return rest


def describe(key):
    return key[len("#define ") :] if key.startswith("#define ") else key


def same_alias(places):
    """Aliases and using-declarations of one spelling for one thing may be declared again."""
    kinds = {what for _, _, what in places}
    return len(kinds) == 1 and (" alias of " in next(iter(kinds)) or next(iter(kinds)).startswith("using-declaration"))


FOREIGN_NAMESPACES = {"juce", "std", "testing"}


def header_names(root):
    """Every name the repository's headers declare in a named namespace: namespace -> {name: place}."""
    names = {}
    walks = [os.walk(os.path.join(root, top)) for top in ("core", "dsp", "content", "ui", "plugin", "tests")]
    for folder, dirs, files in (entry for walk in walks for entry in walk):
        for file in files:
            if not file.endswith(".h"):
                continue
            path = os.path.join(folder, file)
            for key, (line, what) in Scanner(Source(path), record_all=True).run().items():
                namespace, _, name = key.rpartition("::")
                if namespace and not key.startswith("#define "):
                    names.setdefault(namespace, {}).setdefault(name, (path, line, what))
    return names


def where(path, line, root):
    return f"{os.path.relpath(path, root)}:{line}"


def check(libraries, root, compiler=None):
    problems = []
    declared = None
    c_names = c_library_names(compiler) if compiler else set()
    for library, files in libraries:
        owners = {}
        directives = []  # (namespace, path, line)
        calls = {}
        for path in files:
            scanner = Scanner(Source(path))
            calls[path] = unqualified_calls(scanner.tokens)
            for key, (line, what) in scanner.run().items():
                owners.setdefault(key, []).append((path, line, what))
                if what == "macro":
                    problems.append(
                        f"{where(path, line, root)}: macro {describe(key)} is still defined at the end of the file "
                        f"and reaches the files after it in its batch of {library}: #undef it, or compile the file "
                        f"on its own (SKIP_UNITY_BUILD_INCLUSION)"
                    )
            directives += [(namespace, path, line) for namespace, line in scanner.directives]

        for key, places in sorted(owners.items()):
            if len(places) < 2 or key.startswith("#define ") or same_alias(places):
                continue
            at = "; ".join(f"{where(p, ln, root)} ({what})" for p, ln, what in places)
            problems.append(
                f"{library}: the file-local name {describe(key)} is defined in {len(places)} files: {at}. "
                f"Files of one library meet in batches; give it a name of its own in all but one of them "
                f"(a distinctive name, e.g. with the file's subject in it)"
            )

        # A file-local name of the C library's spelling hides the C library's function from the
        # files after it in its batch that call that function.
        for key, places in sorted(owners.items()):
            if key not in c_names:
                continue
            for path, line, what in places:
                callers = [f for f in files if f != path and key in calls[f] and key not in {p for p, _, _ in places}]
                if callers:
                    problems.append(
                        f"{library}: {where(path, line, root)} keeps the name {key} ({what}) to itself, the name of "
                        f"the C library's {key}, which {os.path.relpath(callers[0], root)} calls: in a batch the call "
                        f"meets both; rename the file's own {key}"
                    )

        # A using-directive at namespace scope brings its namespace's names to the files after it
        # in its batch, where they meet those files' own names and the names of the namespaces
        # that other files bring in.
        if not directives:
            continue
        if declared is None:
            declared = header_names(root)
        def entity(namespace, name, steps=4):
            """What namespace::name stands for, through using-declarations."""
            what = declared.get(namespace, {}).get(name, (None, None, ""))[2]
            if steps and what.startswith("using-declaration of "):
                target = what[len("using-declaration of ") :]
                return entity(target.rpartition("::")[0], name, steps - 1)
            return f"{namespace}::{name}"

        nominated = {}
        for namespace, path, line in directives:
            # The framework's and the libraries' namespaces are far larger than what this
            # repository's headers declare in them.
            if namespace not in declared or namespace.split("::")[0] in FOREIGN_NAMESPACES:
                problems.append(
                    f"{where(path, line, root)}: 'using namespace {namespace}' at namespace scope reaches the files "
                    f"after it in its batch of {library}, and this check cannot see that namespace's names: move it "
                    f"into the functions that use it, or compile the file on its own (SKIP_UNITY_BUILD_INCLUSION)"
                )
                continue
            nominated.setdefault(namespace, []).append((path, line))

        for namespace, bringers in sorted(nominated.items()):
            for key, places in sorted(owners.items()):
                if "::" in key or key.startswith("#define ") or key not in declared[namespace]:
                    continue
                brought = entity(namespace, key)
                for other, other_line, what in places:
                    if what.startswith("using-declaration of "):
                        target = what[len("using-declaration of ") :]
                        if entity(target.rpartition("::")[0], key) == brought:
                            continue
                    others = [(p, ln) for p, ln in bringers if p != other]
                    if not others:
                        continue
                    p, ln, _ = declared[namespace][key]
                    problems.append(
                        f"{library}: {where(other, other_line, root)} keeps the name {key} ({what}) to itself, and "
                        f"'using namespace {namespace}' in {len(others)} other file(s) of the library (first "
                        f"{where(*others[0], root)}) brings {namespace}::{key} ({where(p, ln, root)}) into their "
                        f"batches: rename the file's own {key}"
                    )

        spaces = sorted(nominated)
        for a, first in enumerate(spaces):
            for second in spaces[a + 1 :]:
                for name in sorted(set(declared[first]) & set(declared[second])):
                    if entity(first, name) == entity(second, name):
                        continue
                    problems.append(
                        f"{library}: {first}::{name} ({where(*declared[first][name][:2], root)}) and {second}::{name} "
                        f"({where(*declared[second][name][:2], root)}) meet in a batch where "
                        f"{where(*nominated[first][0], root)} and {where(*nominated[second][0], root)} bring in both "
                        f"namespaces with 'using namespace': rename one of them"
                    )
    return problems


def main(argv):
    root = os.getcwd()
    libraries = []
    args = argv[1:]
    compiler = None
    if len(args) >= 2 and args[0] == "--cxx":
        compiler, args = args[1], args[2:]
    if args and args[0] == "--library" and len(args) >= 2:
        libraries.append((args[1], args[2:]))
    else:
        for arg in args:
            library, _, list_file = arg.partition("=")
            with open(list_file, encoding="utf-8") as f:
                files = [line.strip() for line in f if line.strip()]
            libraries.append((library, files))
    if not libraries:
        print(__doc__, file=sys.stderr)
        return 2

    problems = check(libraries, root, compiler)
    if problems:
        print("\n".join(problems))
        print(
            f"file-local names: {len(problems)} problem(s) above; two files of one library must not keep "
            f"a name of the same spelling to themselves (the build compiles them in shared batches)"
        )
        return 1
    count = sum(len(files) for _, files in libraries)
    print(f"file-local names: no two of the {count} batched files of {len(libraries)} libraries meet")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
