#!/usr/bin/env python3
"""Checks a macOS executable from its bytes alone, as nothing here can run it: each slice's CPU,
that it is a position-independent executable for macOS 11.7 or later, that it links
/usr/lib/libSystem.B.dylib and nothing else, and that its code signature, where it has one,
matches its pages (arm64 slices must have one: Apple silicon runs nothing unsigned).

Usage: macos_check.py FILE CPU... [--stripped]
CPU is x86_64 or arm64; a FILE with more than one is a universal file holding exactly those.
--stripped also wants no local symbol and no debugging entry left. Exits 1 on any failure."""
import hashlib
import struct
import sys

CPU_NAMES = {0x01000007: "x86_64", 0x0100000C: "arm64"}
FAT_MAGIC = 0xCAFEBABE
MACHO_64_MAGIC = 0xFEEDFACF
MH_EXECUTE = 2
MH_PIE = 0x200000
LC_SYMTAB = 0x2
LC_UUID = 0x1B
LC_CODE_SIGNATURE = 0x1D
LC_BUILD_VERSION = 0x32
# Load, lazy, weak, re-export and upward.
DYLIB_COMMANDS = {0xC, 0x20, 0x80000018, 0x8000001F, 0x80000023}
PLATFORM_MACOS = 1
MINIMUM_MACOS = (11, 7, 0)
SYSTEM_LIBRARY = "/usr/lib/libSystem.B.dylib"
SUPERBLOB_MAGIC = 0xFADE0CC0
CODE_DIRECTORY_MAGIC = 0xFADE0C02
CODE_DIRECTORY_SLOT = 0
CS_ADHOC = 0x2
HASH_SHA256 = 2
N_STAB = 0xE0
N_EXT = 0x01
NLIST_64_SIZE = 16
UUID_GROUPS = ((0, 8), (8, 12), (12, 16), (16, 20), (20, 32))


def version(packed):
    """macOS's X.Y.Z packed as xxxx.yy.zz in one 32-bit number."""
    return (packed >> 16, (packed >> 8) & 0xFF, packed & 0xFF)


def c_string(data, start):
    """The NUL-terminated text at start."""
    return data[start:data.index(b"\0", start)].decode()


def signature(data, offset, size):
    """Checks the code signature at offset: the code directory's hash of every page up to its
    code limit must be the page's. Returns (description, failures)."""
    blob = data[offset:offset + size]
    magic, _, count = struct.unpack_from(">III", blob, 0)
    if magic != SUPERBLOB_MAGIC:
        return "signature", ["the signature is not a superblob"]
    directory = None
    for i in range(count):
        slot, start = struct.unpack_from(">II", blob, 12 + 8 * i)
        if slot == CODE_DIRECTORY_SLOT:
            directory = start
    if directory is None:
        return "signature", ["the signature has no code directory"]
    (magic, _, _, flags, hash_offset, ident_offset, _, pages, code_limit, hash_size, hash_type,
     _, page_shift) = struct.unpack_from(">IIIIIIIIIBBBB", blob, directory)
    if magic != CODE_DIRECTORY_MAGIC or hash_type != HASH_SHA256:
        return "signature", ["the code directory is not one of SHA-256 hashes"]
    identifier = c_string(blob, directory + ident_offset)
    page_size = 1 << page_shift
    failures = []
    if code_limit != offset:
        failures.append(f"the signature covers {code_limit} bytes, not the {offset} before it")
    if (code_limit + page_size - 1) // page_size != pages:
        failures.append(f"{pages} page hashes for {code_limit} bytes")
    bad = [page for page in range(pages)
           if hashlib.sha256(data[page * page_size:min((page + 1) * page_size, code_limit)])
           .digest() != blob[directory + hash_offset + page * hash_size:][:hash_size]]
    if bad:
        failures.append(f"pages {bad[:10]} do not match their hashes")
    kind = "ad hoc" if flags & CS_ADHOC else "with an identity"
    return (f'signed {kind} as "{identifier}", {pages - len(bad)} of {pages} pages of '
            f"{page_size} bytes matching their SHA-256 hashes", failures)


def check_slice(data, stripped):
    """Checks one thin 64-bit Mach-O file. Returns (cpu, description, failures)."""
    magic, cpu, _, file_type, commands, _, flags, _ = struct.unpack_from("<IiIIIIII", data, 0)
    if magic != MACHO_64_MAGIC:
        return "?", "", ["not a 64-bit Mach-O file"]
    cpu = CPU_NAMES.get(cpu, hex(cpu))
    failures = []
    said = []
    if file_type != MH_EXECUTE or not flags & MH_PIE:
        failures.append("not a position-independent executable")
    libraries = []
    minimum = uuid = signed = None
    position = 32
    for _ in range(commands):
        command, size = struct.unpack_from("<II", data, position)
        if command == LC_BUILD_VERSION:
            platform, minos, sdk = struct.unpack_from("<III", data, position + 8)
            minimum = version(minos)
            if platform != PLATFORM_MACOS:
                failures.append(f"built for platform {platform}, not macOS")
            said.append("macOS %d.%d.%d or later" % minimum + " (SDK %d.%d.%d)" % version(sdk))
        elif command in DYLIB_COMMANDS:
            name_offset, = struct.unpack_from("<I", data, position + 8)
            libraries.append(c_string(data, position + name_offset))
        elif command == LC_UUID:
            digits = data[position + 8:position + 24].hex().upper()
            uuid = "-".join(digits[a:b] for a, b in UUID_GROUPS)
        elif command == LC_CODE_SIGNATURE:
            signed = struct.unpack_from("<II", data, position + 8)
        elif command == LC_SYMTAB and stripped:
            symbols_at, symbols = struct.unpack_from("<II", data, position + 8)
            kept = [data[symbols_at + i * NLIST_64_SIZE + 4] for i in range(symbols)]
            local = sum(1 for kind in kept if kind & N_STAB or not kind & N_EXT)
            said.append(f"{symbols - local} external and {local} local or debugging symbols")
            if local:
                failures.append("not stripped")
        position += size
    if minimum is None or minimum > MINIMUM_MACOS:
        failures.append("no minimum macOS of %d.%d or earlier" % MINIMUM_MACOS[:2])
    said.append("links " + ", ".join(libraries))
    if libraries != [SYSTEM_LIBRARY]:
        failures.append(f"links {libraries}, not {SYSTEM_LIBRARY} alone")
    said.append(f"UUID {uuid}")
    if signed:
        text, signature_failures = signature(data, *signed)
        said.append(text)
        failures += signature_failures
    else:
        said.append("unsigned")
        if cpu == "arm64":
            failures.append("arm64 code must be signed")
    return cpu, "; ".join(said), failures


def main(arguments):
    stripped = "--stripped" in arguments
    arguments = [a for a in arguments if a != "--stripped"]
    if len(arguments) < 2:
        print("usage: macos_check.py FILE CPU... [--stripped]")
        return 2
    path, wanted = arguments[0], arguments[1:]
    with open(path, "rb") as f:
        data = f.read()
    slices = [data]
    if struct.unpack_from(">I", data, 0)[0] == FAT_MAGIC:
        count, = struct.unpack_from(">I", data, 4)
        slices = []
        for i in range(count):
            _, _, offset, size, _ = struct.unpack_from(">iiIII", data, 8 + 20 * i)
            slices.append(data[offset:offset + size])
        print(f"{path}: universal, {count} slices (not run: there is no macOS here)")
    else:
        print(f"{path}: one CPU (not run: there is no macOS here)")
    failed = False
    cpus = []
    for piece in slices:
        cpu, description, failures = check_slice(piece, stripped)
        cpus.append(cpu)
        print(f"  {cpu}: {description}")
        for failure in failures:
            print(f"  FAILED {cpu}: {failure}")
            failed = True
    if sorted(cpus) != sorted(wanted):
        print(f"  FAILED: CPUs {cpus}, wanted {wanted}")
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
