#!/usr/bin/env python3
"""Writes the benchmark workloads: the same work for folixa and for each peer.

Everything is derived from fixed formulas, so two runs write the same bytes."""
import os
import sys

MB = 1 << 20


def write(path, text, newline="\n"):
    with open(path, "wb") as out:
        out.write(text.replace("\n", newline).encode("latin-1"))


def lines_up_to(size, make_line):
    """Lines from make_line(i) until the text reaches `size` bytes."""
    parts, total, i = [], 0, 0
    while total < size:
        line = make_line(i)
        parts.append(line)
        total += len(line)
        i += 1
    return "".join(parts)


def plain(folder, size=100 * MB):
    words = ["lorem", "ipsum", "dolor", "amet", "consectetur", "adipiscing", "elit", "tempor"]
    text = lines_up_to(size, lambda i: '<p class="c%d">%s %s, item %d of the list.</p>\n'
                       % (i % 97, words[i % 8], words[(i * 7) % 8], i))
    write(os.path.join(folder, "source.txt"), text)
    write(os.path.join(folder, "macros.txt"), "#vorne file#\n", "\r\n")
    write(os.path.join(folder, "m4.txt"), text, "\r\n")      # m4 copies line ends as they are
    write(os.path.join(folder, "m4defs.m4"), "")
    write(os.path.join(folder, "gpp.txt"), text)             # gpp writes LF line ends


def dense(folder, size):
    def line(i):
        links = ["{page%d.html,Title %d}" % (i * 4 + k, i * 4 + k) for k in range(4)]
        return "<li>" + " ".join("@enl" + link for link in links) + "</li>\n"
    text = lines_up_to(size, line)
    write(os.path.join(folder, "source.txt"), text)
    write(os.path.join(folder, "macros.txt"),
          "#vorne file#\n@macro enl\n@pars 2\n<a href=\"@par1;\">@par2;</a>@sep;\n@end macro\n"
          "@macro sep\n&middot;\n@end macro\n", "\r\n")
    m4_text = text.replace("@enl{", "enl(").replace("}", ")")
    write(os.path.join(folder, "m4.txt"), m4_text, "\r\n")
    write(os.path.join(folder, "m4defs.m4"),
          "m4_define(`enl',`<a href=\"$1\">$2</a>sep')m4_dnl\nm4_define(`sep',`&middot;')m4_dnl\n")
    write(os.path.join(folder, "gpp.txt"),
          "#define enl(u,t) <a href=\"u\">t</a>sep\n#define sep &middot;\n" + m4_text)


def manymacros(folder, macros, invocations=1_000_000):
    # A fixed multiplicative walk spreads the invocations over every macro.
    picks = [(i * 7919 + 13) % macros for i in range(invocations)]
    rows = [" ".join("@m%d;" % k for k in picks[r:r + 10]) + "\n" for r in range(0, invocations, 10)]
    text = "".join(rows)
    write(os.path.join(folder, "source.txt"), text)
    write(os.path.join(folder, "empty.txt"), "")
    write(os.path.join(folder, "macros.txt"),
          "#vorne file#\n" + "".join("@macro m%d\n<%d>\n@end macro\n" % (k, k) for k in range(macros)),
          "\r\n")
    m4_text = text.replace("@m", "m").replace(";", "")
    write(os.path.join(folder, "m4.txt"), m4_text, "\r\n")
    write(os.path.join(folder, "m4defs.m4"),
          "".join("m4_define(`m%d',`<%d>')m4_dnl\n" % (k, k) for k in range(macros)))
    write(os.path.join(folder, "gpp.txt"),
          "".join("#define m%d <%d>\n" % (k, k) for k in range(macros)) + m4_text)


def deep(folder, depth=500, invocations=2000):
    text = "@d1;\n" * invocations
    write(os.path.join(folder, "source.txt"), text)
    write(os.path.join(folder, "macros.txt"),
          "#vorne file#\n" + "".join("@macro d%d\n@d%d;\n@end macro\n" % (k, k + 1) for k in range(1, depth))
          + "@macro d%d\nend of chain\n@end macro\n" % depth, "\r\n")
    write(os.path.join(folder, "m4.txt"), "d1\n" * invocations, "\r\n")
    write(os.path.join(folder, "m4defs.m4"),
          "".join("m4_define(`d%d',`d%d')m4_dnl\n" % (k, k + 1) for k in range(1, depth))
          + "m4_define(`d%d',`end of chain')m4_dnl\n" % depth)
    write(os.path.join(folder, "gpp.txt"),
          "".join("#define d%d d%d\n" % (k, k + 1) for k in range(1, depth))
          + "#define d%d end of chain\n" % depth + "d1\n" * invocations)


def includes(folder, count=20000):
    part = "".join("<p>Included paragraph %d, the same on every page.</p>\n" % i for i in range(6))
    write(os.path.join(folder, "part.txt"), part, "\r\n")
    write(os.path.join(folder, "source.txt"), "@fichero{part.txt}\n" * count)
    write(os.path.join(folder, "macros.txt"), "#vorne file#\n", "\r\n")
    write(os.path.join(folder, "m4undivert.txt"), "m4_undivert(`part.txt')\n" * count, "\r\n")
    write(os.path.join(folder, "m4include.txt"), "m4_include(`part.txt')\n" * count, "\r\n")
    write(os.path.join(folder, "m4defs.m4"), "")


SITE_PAGES, SITE_FRAGMENTS = 10_000, 20
WORDS = ["lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing", "elit", "sed",
         "eiusmod", "tempor", "incididunt", "labore", "dolore", "magna", "aliqua"]


def site_words(seed, count):
    return " ".join(WORDS[(seed * 31 + k * 7 + (k * k) % 5) % len(WORDS)] for k in range(count))


def site_page(i, pages=SITE_PAGES):
    """Page i of the site: about 3 KB, a dozen invocations at the top (header, eight links of
    two values, a note whose value is quoted, one fragment, footer with the date)."""
    links = "".join('<li>@enlace{p%05d.html,P&aacute;gina %d}</li>\n' % (j, j)
                    for j in ((i * 7 + k * 1237 + 1) % pages for k in range(8)))
    paragraphs = ["<p>%s.</p>\n" % site_words(i + k, 44) for k in range(7)]
    return ("@cabecera{P&aacute;gina %d}\n" % i + "".join(paragraphs[:3])
            + "<ul>\n" + links + "</ul>\n"
            + '@nota{"Nota %d: generada, como las dem&aacute;s, desde el mismo guion."}\n' % i
            + "".join(paragraphs[3:5])
            + "@fichero{fragmentos/f%02d.html}\n" % (i % SITE_FRAGMENTS)
            + "".join(paragraphs[5:]) + "@pie;\n")


SITE_MACROS = """#vorne file#
The macros of the benchmark's site: a header with the title and the menu, links, a note and
the footer with the date.
@macro cabecera
@pars 1
<!DOCTYPE html>
<html lang="es">
<head><meta charset="windows-1252"><title>@par1; - Sitio de prueba</title></head>
<body>
@menu;
<h1>@par1;</h1>
@end macro
@macro menu
<nav><a href="p00000.html">Inicio</a> | <a href="p00001.html">Noticias</a> | <a href="p00002.html">Archivo</a> | <a href="p00003.html">Acerca de</a> | <a href="p00004.html">Contacto</a></nav>
@end macro
@macro enlace
@pars 2
<a href="@par1;">@par2;</a>
@end macro
@macro nota
@pars 1
<aside class="nota">@par1;</aside>
@end macro
@macro pie
<footer>P&aacute;gina generada el @fecha;. Escribid a webmaster@@example.org.</footer>
</body>
</html>
@end macro
"""


def site_fragments(folder):
    os.makedirs(os.path.join(folder, "fragmentos"), exist_ok=True)
    for k in range(SITE_FRAGMENTS):
        write(os.path.join(folder, "fragmentos", "f%02d.html" % k),
              '<div class="recuadro">\n<h2>Recuadro %d</h2>\n<p>%s.</p>\n</div>\n'
              % (k, site_words(1000 + k, 40)), "\r\n")


def startup(folder):
    """One page of the site alone: what a single process per page costs."""
    site_fragments(folder)
    write(os.path.join(folder, "macros.txt"), SITE_MACROS, "\r\n")
    write(os.path.join(folder, "source.txt"), site_page(0), "\r\n")


def site(folder, pages=SITE_PAGES):
    site_fragments(folder)
    write(os.path.join(folder, "macros.txt"), SITE_MACROS, "\r\n")
    os.makedirs(os.path.join(folder, "paginas"), exist_ok=True)
    for i in range(pages):
        write(os.path.join(folder, "paginas", "p%05d.txt" % i), site_page(i, pages), "\r\n")


# What folixa-check faces that folixa does not: each case at a size and at four times it,
# for the check's time and memory per MB, which must stay flat.
def check_longline(folder, size):
    """One line of unclosed lists, as in a minified page: a finding every three bytes."""
    write(os.path.join(folder, "macros.txt"), "#vorne file#\n")
    write(os.path.join(folder, "page.txt"), "@a{" * (size // 3))


def check_unknown(folder, names):
    """As many unknown names as macros, each a letter away from one of them."""
    write(os.path.join(folder, "macros.txt"),
          "#vorne file#\n" + "".join("@macro m%d\n<%d>\n@end macro\n" % (k, k) for k in range(names)))
    write(os.path.join(folder, "page.txt"), "".join("@u%d;\n" % k for k in range(names)))


def check_recursion(folder, macros):
    """A chain of macros each of which invokes the next and the first again."""
    write(os.path.join(folder, "macros.txt"),
          "#vorne file#\n" + "".join("@macro m%d\n@m%d;@m1;\n@end macro\n" % (k, k % macros + 1)
                                     for k in range(1, macros + 1)))
    write(os.path.join(folder, "page.txt"), "@m1;\n")


def check_notes(folder, depth):
    """A chain of macros whose every body holds a finding, each followed by the way from the
    page to it."""
    write(os.path.join(folder, "macros.txt"),
          "#vorne file#\n" + "".join("@macro m%d\n@m%d;@x%d;\n@end macro\n" % (k, k + 1, k)
                                     for k in range(1, depth)) + "@macro m%d\nfin\n@end macro\n" % depth)
    write(os.path.join(folder, "page.txt"), "@m1;\n")


def check_similar(folder, names):
    """Macros whose names share long runs of letters (nombre<n>abc), and a page of as many
    unknown names that share others (nada<n>xyz): every unknown name is looked up for a
    suggestion, and none is close enough."""
    write(os.path.join(folder, "macros.txt"),
          "#vorne file#\n" + "".join("@macro nombre%dabc\n<%d>\n@end macro\n" % (k, k)
                                     for k in range(names)), "\r\n")
    write(os.path.join(folder, "source.txt"), "".join("@nada%dxyz;\n" % k for k in range(names)),
          "\r\n")


# folixa-check on similar names, at these many macros and unknown names: the time per
# unknown name must stay flat.
CHECK_SIMILAR = (4_000, 16_000, 64_000)


CHECK_SCALING = {
    "longline": (lambda f, n: check_longline(f, n), MB),
    "unknown": (lambda f, n: check_unknown(f, n), 10_000),
    "recursion": (lambda f, n: check_recursion(f, n), 1_000),
    "notes": (lambda f, n: check_notes(f, n), 240),
}


WORKLOADS = {
    "plain": lambda f: plain(f),
    "dense": lambda f: dense(f, 20 * MB),
    "dense5": lambda f: dense(f, 5 * MB),
    "dense10": lambda f: dense(f, 10 * MB),
    "manymacros": lambda f: manymacros(f, 100_000),
    "manymacros1k": lambda f: manymacros(f, 1_000),
    "manymacros10k": lambda f: manymacros(f, 10_000),
    "deep": lambda f: deep(f),
    "includes": lambda f: includes(f),
    "startup": lambda f: startup(f),
    "site": lambda f: site(f),
}
for _names in CHECK_SIMILAR:
    WORKLOADS["check-similar-%d" % _names] = (lambda names: lambda f: check_similar(f, names))(_names)
for _case, (_make, _size) in CHECK_SCALING.items():
    WORKLOADS["check-%s-1x" % _case] = (lambda make, size: lambda f: make(f, size))(_make, _size)
    WORKLOADS["check-%s-4x" % _case] = (lambda make, size: lambda f: make(f, 4 * size))(_make, _size)


def main():
    root = sys.argv[1]
    names = sys.argv[2:] or list(WORKLOADS)
    for name in names:
        folder = os.path.join(root, name)
        os.makedirs(folder, exist_ok=True)
        WORKLOADS[name](folder)


if __name__ == "__main__":
    main()
