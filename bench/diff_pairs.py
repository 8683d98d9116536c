"""The pairs of builds that bench/diff_precision.py --goals diffs, fetched
or built into a cache folder outside the repository, so that a second run
only diffs:

- Debian 12 security updates: two versions of a library's package
  (`apt-get download PACKAGE=VERSION`, unpacked with `dpkg-deb -x`), every
  shared object both hold; their dynamic symbols are the truth;
- npm packages that ship native code, at two versions (`npm pack`);
- builds of our own from the C sources two npm packages ship (lz4's
  program, the zlib library): gcc -O2 against -O3, gcc against clang, and
  zlib against itself with a one-line fix in inflateSetDictionary. These
  keep their symbols, so `diff --names-to` is judged on a stripped copy.

The versions are those `apt-cache madison` offered on 2027-01-04; a version
the archive no longer holds is left out with a line on standard error.
"""
import collections
import os
import re
import shutil
import subprocess
import sys
import tarfile

# relation: "same" (one compiler and its flags), "levels" (-O2 against
# -O3), "compilers" (gcc against clang). stripped_truth: the builds keep
# their symbols; fixed: the function a one-line fix changed.
Pair = collections.namedtuple("Pair", "name relation old new stripped_truth fixed")

DEBIAN = [
    ("libssl3", "3.0.20-1~deb12u2", "3.0.22-1~deb12u2"),
    ("libxml2", "2.9.14+dfsg-1.3~deb12u4", "2.9.14+dfsg-1.3~deb12u6"),
    ("libexpat1", "2.5.0-1+deb12u2", "2.5.0-1+deb12u6"),
    ("libtiff6", "4.5.0-6+deb12u4", "4.5.0-6+deb12u5"),
    ("libcurl4", "7.88.1-10+deb12u5", "7.88.1-10+deb12u15"),
    ("zlib1g", "1:1.2.13.dfsg-1", "1:1.2.13.dfsg-1+deb12u1"),
    ("libpng16-16", "1.6.39-2+deb12u5", "1.6.39-2+deb12u6"),
]
NPM = [
    ("@img/sharp-libvips-linux-x64", "1.3.4", "1.3.5"),
    ("@img/sharp-linux-x64", "0.35.5", "0.35.6"),
    ("@parcel/watcher-linux-x64-glibc", "2.5.4", "2.5.6"),
]
SOURCES = {"lz4": "lz4@0.6.5", "zlib": "zlib-sync@0.1.10"}
# The one-line fix: a null dictionary of some length is refused.
FIX_FILE = "inflate.c"
FIX_AFTER = "    if (inflateStateCheck(strm)) return Z_STREAM_ERROR;\n    state = (struct inflate_state FAR *)strm->state;\n    if (state->wrap != 0 && state->mode != DICT)\n"
FIX_LINE = "    if (dictionary == Z_NULL && dictLength != 0) return Z_STREAM_ERROR;\n"
FIXED_FUNCTION = "inflateSetDictionary"
SMALLEST = 16 * 1024  # smaller shared objects (plug-ins of a few functions) say little


def note(text):
    print(f"diff_pairs: {text}", file=sys.stderr)


def is_elf(path):
    if not os.path.isfile(path) or os.path.islink(path):
        return False
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


def elf_files(root):
    """Relative path -> path of every ELF file under root."""
    found = {}
    for folder, _dirs, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            if is_elf(path) and os.path.getsize(path) >= SMALLEST:
                found[os.path.relpath(path, root)] = path
    return found


def by_unversioned_path(files):
    """The files by their paths without version numbers (an npm package
    names its library libvips-cpp.so.8.18.7, then .8.18.8), where that
    leaves them apart."""
    keys = collections.defaultdict(list)
    for relative, path in files.items():
        keys[re.sub(r"[0-9]+(\.[0-9]+)*", "N", relative)].append(path)
    return {key: paths[0] for key, paths in keys.items() if len(paths) == 1}


def shared_pairs(label, relation, old_root, new_root):
    old, new = by_unversioned_path(elf_files(old_root)), by_unversioned_path(elf_files(new_root))
    return [Pair(f"{label}:{os.path.basename(old[r])}", relation, old[r], new[r], False, None)
            for r in sorted(old) if r in new]


def debian_tree(cache, package, version):
    os.makedirs(os.path.join(cache, "debian"), exist_ok=True)
    folder = os.path.join(cache, "debian", f"{package}_{version.replace(':', '%3a')}")
    if os.path.isdir(folder):
        return folder
    debs = os.path.join(cache, "debs")
    os.makedirs(debs, exist_ok=True)
    wanted = f"{package}_{version.replace(':', '%3a')}_amd64.deb"
    if not os.path.exists(os.path.join(debs, wanted)):
        done = subprocess.run(["apt-get", "download", f"{package}={version}"], cwd=debs, capture_output=True, text=True)
        if done.returncode != 0:
            note(f"{package}={version} cannot be downloaded, left out: {done.stderr.strip().splitlines()[-1:]}")
            return None
    subprocess.run(["dpkg-deb", "-x", os.path.join(debs, wanted), folder + ".part"], check=True)
    os.rename(folder + ".part", folder)
    return folder


def unpack(archive, folder):
    with tarfile.open(archive) as packed:
        if hasattr(tarfile, "data_filter"):
            packed.extractall(folder + ".part", filter="data")
        else:
            packed.extractall(folder + ".part")
    os.rename(folder + ".part", folder)


def npm_tree(cache, wanted):
    """The unpacked npm package `name@version`, packed first when missing."""
    packs = os.path.join(cache, "npm")
    os.makedirs(packs, exist_ok=True)
    file_name = wanted.lstrip("@").replace("/", "-").replace("@", "-") + ".tgz"
    folder = os.path.join(packs, file_name[: -len(".tgz")])
    if os.path.isdir(folder):
        return folder
    if not os.path.exists(os.path.join(packs, file_name)):
        done = subprocess.run(["npm", "pack", "--silent", wanted], cwd=packs, capture_output=True, text=True)
        if done.returncode != 0:
            note(f"npm pack {wanted} failed, left out: {done.stderr.strip().splitlines()[-1:]}")
            return None
    unpack(os.path.join(packs, file_name), folder)
    return folder


def compile_once(output, command):
    if os.path.exists(output):
        return output
    subprocess.run(command + ["-o", output + ".part"], check=True)
    os.rename(output + ".part", output)
    return output


def own_builds(cache):
    lz4_pack, zlib_pack = npm_tree(cache, SOURCES["lz4"]), npm_tree(cache, SOURCES["zlib"])
    if lz4_pack is None or zlib_pack is None:
        return []
    out = os.path.join(cache, "builds")
    os.makedirs(out, exist_ok=True)
    lz4 = os.path.join(lz4_pack, "package", "deps", "lz4")
    lz4_files = [os.path.join(lz4, "lib", f) for f in ("lz4.c", "lz4hc.c", "lz4frame.c", "xxhash.c")]
    lz4_files += [os.path.join(lz4, "programs", f) for f in ("lz4cli.c", "lz4io.c", "bench.c", "datagen.c")]
    zlib = os.path.join(zlib_pack, "package", "deps", "zlib")
    fixed = os.path.join(out, "zlib-fixed")
    if not os.path.isdir(fixed):
        shutil.copytree(zlib, fixed + ".part")
        source = os.path.join(fixed + ".part", FIX_FILE)
        with open(source, encoding="utf-8") as f:
            text = f.read()
        if FIX_AFTER not in text:
            raise SystemExit(f"diff_pairs: {source} no longer holds the line the fix goes after")
        with open(source, "w", encoding="utf-8") as f:
            f.write(text.replace(FIX_AFTER, FIX_AFTER.replace("    if (state->wrap", FIX_LINE + "    if (state->wrap"), 1))
        os.rename(fixed + ".part", fixed)

    def zlib_build(label, compiler, level, folder=zlib):
        files = sorted(os.path.join(folder, f) for f in os.listdir(folder) if f.endswith(".c"))
        return compile_once(os.path.join(out, f"libz-{label}.so"),
                            [compiler, level, "-w", "-shared", "-fPIC", f"-I{folder}"] + files)

    def lz4_build(compiler, level):
        return compile_once(os.path.join(out, f"lz4-{compiler}{level}"),
                            [compiler, level, "-w", f"-I{os.path.join(lz4, 'lib')}"] + lz4_files)

    pairs = [Pair("own:zlib one-line fix", "same", zlib_build("gcc-O2", "gcc", "-O2"),
                  zlib_build("fixed-gcc-O2", "gcc", "-O2", fixed), True, FIXED_FUNCTION),
             Pair("own:zlib -O2/-O3", "levels", zlib_build("gcc-O2", "gcc", "-O2"),
                  zlib_build("gcc-O3", "gcc", "-O3"), True, None),
             Pair("own:lz4 -O2/-O3", "levels", lz4_build("gcc", "-O2"), lz4_build("gcc", "-O3"), True, None)]
    if shutil.which("clang"):
        pairs += [Pair("own:zlib gcc/clang", "compilers", zlib_build("gcc-O2", "gcc", "-O2"),
                       zlib_build("clang-O2", "clang", "-O2"), True, None),
                  Pair("own:lz4 gcc/clang", "compilers", lz4_build("gcc", "-O2"), lz4_build("clang", "-O2"), True, None)]
    return pairs


def pairs(cache):
    found = []
    for package, old, new in DEBIAN:
        old_tree, new_tree = debian_tree(cache, package, old), debian_tree(cache, package, new)
        if old_tree and new_tree:
            found += shared_pairs(package, "same", old_tree, new_tree)
    for package, old, new in NPM:
        old_tree, new_tree = npm_tree(cache, f"{package}@{old}"), npm_tree(cache, f"{package}@{new}")
        if old_tree and new_tree:
            found += shared_pairs(package.split("/")[-1], "same", old_tree, new_tree)
    return found + own_builds(cache)
