#!/usr/bin/env bash
# Makes the release of this source tree in OUTDIR, which must be empty or new:
#   merindoltavex-V.tar.gz                the source, from which everything else is built
#   merindoltavex_V-1_amd64.deb           Debian package (CPack)
#   merindoltavex-V-1.x86_64.rpm          RPM package (CPack)
#   merindoltavex-V-linux-ARCH.tar.gz     for ARCH x86_64, aarch64, armhf and i686: the static
#                                         programs in bin/, with share/man/ and share/doc/
#   merindoltavex-V-windows-x86_64.zip    the static programs (merindoltavex.exe and
#                                         merindoltavex-tree.exe), README.txt and LICENSE.txt
#   merindoltavex-V-macos-universal.tar.gz  bin/ (each program one executable for Intel and
#                                         Apple silicon), share/man/ and share/doc/
#   SHA256SUMS                            over all of them
# The programs, and the files installed with them, are those of packaging/installed-files.txt.
# V is the version in CMakeLists.txt's project(). In a git checkout the release is of the
# checked-out commit (HEAD), and SOURCE_DATE_EPOCH defaults to its time; in a tree without .git
# (an unpacked source tarball) it is of the files there, and SOURCE_DATE_EPOCH must be given.
# The same source and SOURCE_DATE_EPOCH give the same bytes, wherever the tree is. OUTDIR gets
# the files only once all are made: a failed run leaves it empty. Run as root, it installs the
# Debian packages it needs (packaging/apt-packages.txt). Each build is a release-* preset of
# CMakePresets.json, made in a scratch folder.
# Usage: [SOURCE_DATE_EPOCH=SECONDS] packaging/release.sh OUTDIR
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: packaging/release.sh OUTDIR"
  exit 2
fi
# The same names, dates and modes on every machine.
export LC_ALL=C TZ=UTC
umask 022
top=$(cd "$(dirname "$0")/.." && pwd)

# A .git of this tree's own (not of a folder around an unpacked tarball) gives the commit.
from_git=false
if [ -e "$top/.git" ]; then
  from_git=true
elif [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  echo "$top has no .git: set SOURCE_DATE_EPOCH to the release's time in seconds; an unpacked" \
    "release tarball's files carry it: SOURCE_DATE_EPOCH=\$(stat -c %Y CMakeLists.txt)"
  exit 1
fi
# The Debian packages it needs, installed where it runs as root.
bash "$top/packaging/install-packages.sh" release
if $from_git && [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$top" log -1 --format=%ct)
fi
export SOURCE_DATE_EPOCH
if ! [[ $SOURCE_DATE_EPOCH =~ ^[0-9]+$ ]]; then
  echo "SOURCE_DATE_EPOCH $SOURCE_DATE_EPOCH is not a number of seconds"
  exit 1
fi
# The .rpm takes each file's time only where it is later than the release's: a release date still
# to come would leave this build's own times in it.
if ((SOURCE_DATE_EPOCH > $(date +%s))); then
  echo "SOURCE_DATE_EPOCH $SOURCE_DATE_EPOCH is in the future"
  exit 1
fi
mkdir -p "$1"
out=$(cd "$1" && pwd)
if [ -n "$(ls -A "$out")" ]; then
  echo "$out is not empty"
  exit 1
fi
cd "$top"

if $from_git && [ -n "$(git status --porcelain)" ]; then
  echo "note: uncommitted changes are not released; the release is of HEAD"
fi

scratch=$(mktemp -d)
packages=$scratch/packages # where CPack makes the packages
release=$scratch/release   # the files, moved into OUTDIR once all are made
moved=()
cleanup() { # removes the scratch folders and, after a failure, what was moved into OUTDIR
  local status=$? file
  rm -rf "$scratch" "$packages"
  if ((status != 0)); then
    for file in "${moved[@]}"; do
      rm -f "$out/$file"
    done
  fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
# rpmbuild cannot work under a path with a space.
if [[ $scratch == *[[:space:]]* ]]; then
  packages=$(mktemp -d /tmp/merindoltavex-packages.XXXXXX)
fi
cmake_quiet() { # runs cmake, showing its output only when it fails
  cmake "$@" >"$scratch/cmake.log" 2>&1 || { cat "$scratch/cmake.log"; exit 1; }
}
build() { # PRESET DIR [TARGET [OPTION...]]: configures the source's preset in DIR with the
  # cmake OPTIONs and builds it
  local preset=$1 dir=$2 target=${3:-}
  shift $(($# < 3 ? $# : 3))
  (cd "$src" && cmake_quiet --preset "$preset" -B "$dir" "$@")
  cmake_quiet --build "$dir" -j2 ${target:+--target "$target"}
}

# The source: HEAD's tracked files, or the tree's files but for its build folders and OUTDIR.
mkdir "$scratch/tree" "$release"
if $from_git; then
  git archive HEAD | tar -x -C "$scratch/tree"
else
  outdir_here=()
  if [[ $out == "$top"/* ]]; then
    outdir_here=(--no-wildcards --exclude="./${out#"$top"/}" --wildcards)
  fi
  tar -c "${outdir_here[@]}" --exclude='./build*' -f - . | tar -x -C "$scratch/tree"
fi
cmake_quiet -S "$scratch/tree" -B "$scratch/version" -DBUILD_TESTING=OFF
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$scratch/version/CMakeCache.txt")
name=merindoltavex-$version
echo "== $name, SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH"

# Packs folder DIR of PARENT into OUT, the same bytes for the same files: names sorted, no owner,
# every time the release's, group and others reading what the owner reads.
pack() { # PARENT DIR OUT
  tar -C "$1" --format=gnu --sort=name --owner=0 --group=0 --numeric-owner \
    --mtime="@$SOURCE_DATE_EPOCH" --mode=u+rw,go=u,go-w -cf - "$2" | gzip -9n >"$3"
}

# The source tarball; everything else is built from it.
mv "$scratch/tree" "$scratch/$name"
pack "$scratch" "$name" "$release/$name.tar.gz"
mkdir "$scratch/source"
tar -xzf "$release/$name.tar.gz" -C "$scratch/source"
src=$scratch/source/$name
mapfile -t programs < <(sed -n 's|^bin/||p' "$src/packaging/installed-files.txt")

echo "== Linux: packages"
build release-linux "$scratch/linux"
(cd "$scratch/linux" && cpack -G "DEB;RPM" -B "$packages" >"$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log"; exit 1; }
cp "$packages/${name/-/_}-1_amd64.deb" "$packages/$name-1.x86_64.rpm" "$release/"

# Builds the static programs for ARCH (preset release-ARCH) and packs them as installed in
# merindoltavex-V-linux-ARCH.tar.gz.
static_tarball() { # ARCH
  local arch=$1
  local dir=$name-linux-$arch
  echo "== Linux $arch: static tarball"
  build "release-$arch" "$scratch/static-$arch"
  cmake_quiet --install "$scratch/static-$arch" --prefix "$scratch/stage/$dir" --strip
  pack "$scratch/stage" "$dir" "$release/$dir.tar.gz"
}
linux_cpus=(x86_64 aarch64 armhf i686)
for arch in "${linux_cpus[@]}"; do
  static_tarball "$arch"
done

echo "== Windows: zip"
build release-windows "$scratch/windows"
mkdir "$scratch/zip"
for program in "${programs[@]}"; do
  x86_64-w64-mingw32-strip -o "$scratch/zip/$program.exe" "$scratch/windows/$program.exe"
done
# Windows' own line ends for the texts Notepad opens.
sed -e 's/\r$//' -e 's/$/\r/' "$src/packaging/README-windows.txt" >"$scratch/zip/README.txt"
sed -e 's/\r$//' -e 's/$/\r/' "$src/LICENSE" >"$scratch/zip/LICENSE.txt"
touch -d "@$SOURCE_DATE_EPOCH" "$scratch/zip/"*
# Flat, so that Windows' "Extract All" gives one folder; -X: no Unix owners or extra times.
(cd "$scratch/zip" && zip -q -X -9 "$release/$name-windows-x86_64.zip" "${programs[@]/%/.exe}" \
  README.txt LICENSE.txt)

# The macOS tarball: each program in bin/ holds an x86_64 and an arm64 executable for macOS 11.7
# or later, cross-built with Zig (cmake/macos.cmake, which installs it with npm into
# MACOS_TOOLS: by default a scratch folder, or one kept from an earlier run to skip its install
# and its build of libc++). Linked with -s, they name no object file and so no build folder,
# which would change the linker's UUID. llvm-strip then drops their local symbols and signs the
# arm64 one anew, ad hoc, as the linker had; llvm-lipo joins the two unchanged.
macos_tarball() {
  echo "== macOS: universal tarball"
  local macos=$name-macos-universal cpu program universal
  local tools=${MACOS_TOOLS:-$scratch/macos-tools}
  for cpu in x86_64 aarch64; do
    build "release-macos-$cpu" "$scratch/macos-$cpu" "" "-DMACOS_TOOLS=$tools"
    # The signature names the file it is written for.
    mkdir "$scratch/macos-$cpu/stripped"
    for program in "${programs[@]}"; do
      llvm-strip-14 -o "$scratch/macos-$cpu/stripped/$program" "$scratch/macos-$cpu/$program"
    done
  done
  cmake_quiet --install "$scratch/macos-aarch64" --prefix "$scratch/stage/$macos"
  for program in "${programs[@]}"; do
    universal=$scratch/stage/$macos/bin/$program
    llvm-lipo-14 -create "$scratch"/macos-{x86_64,aarch64}/stripped/"$program" -output "$universal"
    chmod 755 "$universal"
  done
  pack "$scratch/stage" "$macos" "$release/$macos.tar.gz"
}
macos_tarball

files=("$name.tar.gz" "${name/-/_}-1_amd64.deb" "$name-1.x86_64.rpm")
for arch in "${linux_cpus[@]}"; do
  files+=("$name-linux-$arch.tar.gz")
done
files+=("$name-windows-x86_64.zip" "$name-macos-universal.tar.gz")
(cd "$release" && sha256sum "${files[@]}" >SHA256SUMS)
for file in "${files[@]}" SHA256SUMS; do
  moved+=("$file")
  mv "$release/$file" "$out/"
done
cd "$out"
echo "== $out"
ls -l --time-style=+ | sed 1d
cat SHA256SUMS
