#!/usr/bin/python3
"""How well an index names a statically linked, stripped program.

For each of Debian's static libraries below: index the archive (its
members keep their names), link a small program that calls into it with
-static against it, strip the program, write it with names from the index
(`search --names-to`), and count, with the unstripped program's symbols as
truth, how many of the library's functions in the program got a name
(recall) and how many of those got the right one (precision).

    bench/index_static_names.py --qtrell build/release/qtrell
"""

import argparse
import pathlib
import sys
import tempfile

from qtrell_listing import functions, run

LIBRARIES = {
    "libz.a": ("-lz", """
#include <zlib.h>
#include <stdio.h>
#include <string.h>
int main(int argc, char** argv) {
  unsigned char out[4096], back[4096]; uLongf n = sizeof out, m = sizeof back;
  const char* text = argc > 1 ? argv[1] : "hello hello hello";
  compress2(out, &n, (const unsigned char*)text, strlen(text) + 1, 9);
  uncompress(back, &m, out, n);
  gzFile f = gzopen("/dev/null", "wb"); gzwrite(f, text, strlen(text)); gzclose(f);
  z_stream s; memset(&s, 0, sizeof s); deflateInit(&s, 6); deflateEnd(&s);
  inflateInit(&s); inflateEnd(&s);
  printf("%lu %lu %lx %lx\\n", n, m, crc32(0, back, m), adler32(1, back, m));
  return 0;
}"""),
    "libbz2.a": ("-lbz2", """
#include <bzlib.h>
#include <stdio.h>
#include <string.h>
int main(int argc, char** argv) {
  char out[4096], back[4096]; unsigned n = sizeof out, m = sizeof back;
  char* text = argc > 1 ? argv[1] : "hello hello hello";
  BZ2_bzBuffToBuffCompress(out, &n, text, strlen(text) + 1, 9, 0, 0);
  BZ2_bzBuffToBuffDecompress(back, &m, out, n, 0, 0);
  printf("%u %u\\n", n, m);
  return 0;
}"""),
    "libzstd.a": ("-lzstd", """
#include <zstd.h>
#include <stdio.h>
#include <string.h>
int main(int argc, char** argv) {
  char out[4096], back[4096];
  const char* text = argc > 1 ? argv[1] : "hello hello hello";
  size_t n = ZSTD_compress(out, sizeof out, text, strlen(text) + 1, 3);
  size_t m = ZSTD_decompress(back, sizeof back, out, n);
  printf("%zu %zu %s\\n", n, m, ZSTD_versionString());
  return 0;
}"""),
}


def library_names(archive):
    names = set()
    for line in run(["nm", "--defined-only", archive]).splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] in "Tt":
            names.add(parts[2])
    return names


def measure(qtrell, archive, flag, source, work):
    program = work / "program"
    (work / "program.c").write_text(source)
    run(["gcc", "-O2", "-o", str(program), str(work / "program.c"), "-static", flag])
    run(["strip", "-o", str(work / "stripped"), str(program)])
    index = work / "library.qidx"
    run([qtrell, "index", "add", str(index), archive])
    run([qtrell, "search", str(index), str(work / "stripped"), "--names-to", str(work / "named.json")])
    truth, got, own = functions(qtrell, str(program)), functions(qtrell, str(work / "named.json")), library_names(archive)
    library = [start for start, name in truth.items() if name in own]
    named = [start for start in library if start in got and not got[start].startswith("sub_")]
    right = [start for start in named if got[start] == truth[start]]
    return len(library), len(named), len(right)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--qtrell", required=True)
    args = parser.parse_args()
    print("| library | its functions in the program | named | rightly | precision | recall |")
    print("|---|---|---|---|---|---|")
    for name, (flag, source) in LIBRARIES.items():
        archive = f"/usr/lib/x86_64-linux-gnu/{name}"
        if not pathlib.Path(archive).exists():
            continue
        with tempfile.TemporaryDirectory() as work:
            library, named, right = measure(args.qtrell, archive, flag, source, pathlib.Path(work))
        precision = right / named if named else 1.0
        print(f"| {name} | {library} | {named} | {right} | {precision:.3f} | {right / library if library else 0:.3f} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
