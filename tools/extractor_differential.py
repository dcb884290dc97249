#!/usr/bin/env python3
"""Writes the reference table for the document extractor's indicator scanner.

Every line of the table holds a text and the spans (code-point offsets) at
which Python's `re` finds each of the nine indicator patterns in it, with the
same flags as the extractor (IGNORECASE for url, domain, cve and asn). The
texts are random lines built from fragments and single characters chosen to
sit on the edges of the patterns (scheme and port shapes, labels of 1 to 66
characters, listed and unlisted endings, octets with leading zeros or above
255, hexadecimal runs one digit short or long, decimal digits of another
script, word characters that are not ASCII, non-breaking spaces, quotes and
angle brackets, and the four characters that case-fold onto an ASCII letter),
followed by hand-picked lines.

The first line of the output names the patterns; the C++ test checks that
they are the scanner's own. The output is fully determined by the seed, so
running the script again reproduces the committed file.

    /usr/bin/python3 tools/extractor_differential.py [output] [--lines N] [--seed S]
"""

import argparse
import json
import random
import re
import sys
from pathlib import Path

PATTERNS = [
    ("url", r"https?://[A-Za-z0-9.-]+(?::\d+)?(?:/[^\s\"'<>]*)?", True),
    ("email", r"\b[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}\b", False),
    ("ipv4", r"\b(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\b", False),
    ("domain", r"\b(?:[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?\.)+(?:com|org|net|edu|gov|mil|io|ai|pk|co|uk|de|nl|ru|cn|in|xyz|info|biz|me|online|tech|site|security)\b", True),
    ("cve", r"\bCVE-(?:1999|20[0-9]{2})-\d{4,7}\b", True),
    ("asn", r"\bAS\d{1,10}\b", True),
    ("sha256", r"\b[a-fA-F0-9]{64}\b", False),
    ("sha1", r"\b[a-fA-F0-9]{40}\b", False),
    ("md5", r"\b[a-fA-F0-9]{32}\b", False),
]

COMPILED = [(name, re.compile(expr, re.IGNORECASE if ignore_case else 0)) for name, expr, ignore_case in PATTERNS]

ASCII_LETTERS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
DIGITS = "0123456789"
ARABIC_INDIC_THREE = "\u0663"
# Single characters: the alphabet of the table (with the letters, digits and
# punctuation above).
PUNCTUATION = ".-@:/_%+"
OTHER = ["\u00e9", "\u00df", ARABIC_INDIC_THREE, "\u00b2", "\u00a0", "\t", '"', "'", "<", ">", " ",
         # a letter of the Latin-1 range, a combining mark, a decimal digit outside the BMP
         "\u00aa", "\u0301", "\U0001d7ce"]
# Characters that case-fold onto i, i, s and k.
FOLDING = ["\u0130", "\u0131", "\u017f", "\u212a"]

ENDINGS = ["com", "org", "net", "edu", "gov", "mil", "io", "ai", "pk", "co", "uk", "de", "nl", "ru", "cn",
           "in", "xyz", "info", "biz", "me", "online", "tech", "site", "security"]
UNLISTED = ["dev", "c", "cm", "comm", "inf", "xy", "test", "local", "museum", "onlin"]


def rand_case(rng, text):
    return "".join(c.upper() if rng.random() < 0.3 else c for c in text)


def fold(rng, text):
    """Now and then puts a case-folding character in place of i, s or k."""
    out = []
    for c in text:
        low = c.lower()
        if low == "i" and rng.random() < 0.15:
            out.append(rng.choice(["\u0130", "\u0131"]))
        elif low == "s" and rng.random() < 0.15:
            out.append("\u017f")
        elif low == "k" and rng.random() < 0.15:
            out.append("\u212a")
        else:
            out.append(c)
    return "".join(out)


def label(rng):
    roll = rng.random()
    if roll < 0.05:
        n = rng.choice([61, 62, 63, 64, 65, 66])
    else:
        n = rng.randint(1, 6)
    chars = ASCII_LETTERS[:26] + DIGITS + "-"
    text = "".join(rng.choice(chars) for _ in range(n))
    return rand_case(rng, text)


def host(rng):
    parts = [label(rng) for _ in range(rng.randint(1, 4))]
    ending = rng.choice(ENDINGS) if rng.random() < 0.7 else rng.choice(UNLISTED)
    text = ".".join(parts) + "." + rand_case(rng, ending)
    return fold(rng, text) if rng.random() < 0.1 else text


def octet(rng):
    return rng.choice(["0", "1", "9", "10", "01", "00", "001", "099", "100", "199", "200", "249", "250",
                       "255", "256", "260", "299", "300", "999", "1000", str(rng.randint(0, 255))])


def digits(rng, n):
    other = [ARABIC_INDIC_THREE, "\U0001d7ce", "\u00b2"]
    return "".join(rng.choice(other) if rng.random() < 0.05 else rng.choice(DIGITS) for _ in range(n))


def hex_run(rng):
    n = rng.choice([31, 32, 33, 39, 40, 41, 63, 64, 65])
    return "".join(rng.choice("0123456789abcdefABCDEF") for _ in range(n))


def fragment(rng):
    roll = rng.random()
    if roll < 0.30:
        pool = ASCII_LETTERS + DIGITS + PUNCTUATION * 3
        return rng.choice(pool) if rng.random() < 0.85 else rng.choice(OTHER + FOLDING)
    if roll < 0.38:
        scheme = rng.choice(["http://", "https://", "HTTP://", "HtTpS://", "http:/", "https:", "https//",
                             "http\u017f://", "hxxp://"])
        text = scheme + host(rng)
        if rng.random() < 0.3:
            text += ":" + (digits(rng, rng.randint(0, 5)))
        if rng.random() < 0.5:
            text += "/" + "".join(rng.choice(ASCII_LETTERS + DIGITS + "/?=&.%-_") for _ in range(rng.randint(0, 12)))
        return text
    if roll < 0.48:
        local = "".join(rng.choice(ASCII_LETTERS + DIGITS + "._%+-") for _ in range(rng.randint(1, 8)))
        return local + "@" + host(rng)
    if roll < 0.58:
        return host(rng)
    if roll < 0.66:
        n = rng.choice([3, 4, 4, 4, 5])
        return ".".join(octet(rng) for _ in range(n))
    if roll < 0.72:
        year = rng.choice(["1999", "2021", "2000", "2099", "1998", "20", "202", "20x1"])
        prefix = rand_case(rng, "cve") + "-" + year + "-"
        return prefix + digits(rng, rng.randint(3, 8))
    if roll < 0.78:
        prefix = rng.choice(["AS", "as", "As", "a\u017f", "ASN", "xAS"])
        return prefix + digits(rng, rng.randint(0, 11))
    if roll < 0.90:
        return hex_run(rng)
    return rng.choice([".", "..", "-", "@", "@@", ":", "/", "//", "_", "%", "+", "\u00a0", "\t", '"', "'",
                       "<", ">", " "])


SEPARATORS = ["", "", "", " ", " ", " ", " ", ",", ";", "(", ")", "=", "/", ".", "-", "\u00a0", "\t", "\u00e9"]


def random_line(rng):
    parts = [fragment(rng) for _ in range(rng.randint(1, 10))]
    return "".join(part + rng.choice(SEPARATORS) for part in parts)


SHA256_A = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"

HAND_PICKED = [
    # One line holding all nine types.
    "https://portal.example.com/login admin@example.org 10.0.0.1 cdn.example.net CVE-2021-44228 AS13335 "
    + SHA256_A + " da39a3ee5e6b4b0d3255bfef95601890afd80709 d41d8cd98f00b204e9800998ecf8427e",
    "Contact Admin@Example.COM for access",
    "Visit HTTPS://WWW.Example.COM/path/to?q=1&x=2 now",
    "see CVE-2021-44228 and later cve-2021-44228",
    "peering via as13335 and AS15169, not AS12345678901",
    "api.example.dev and build.example.io",
    SHA256_A,
    SHA256_A[:40],
    SHA256_A[:32] + " " + SHA256_A[10:50],
    "x" * 130 + " tail.example.com",
    "1.2.3.4.5 256.1.1.1 01.02.03.004 1.2.3.4a 1.2.3.4_ 1.2.3.4- 9.9.9.9.",
    "001.2.3.4 and 192.168.001.1 and 0.0.0.0",
    "a@b.com.x a.@b.cc .a@b.cc x@y.c1om x@y.co2 x@y.com- a@b.c@d.com",
    "first.last+tag@sub.mail.example.co.uk; other@host",
    "http://a:80 http://a:b https://a.b:8443/x\"y https://h/p<q> http://h:\u0663\u0663/p",
    "httpſ://x.com WWW.EXAMPLE.\u0130NFO a\u017f123 foo.u\u212a \u212a.com",
    "a." * 2000 + "dev",
    "a." * 2000 + "com",
    "b1-" * 30 + "c.com and " + "-".join(["q"] * 40) + ".org",
    "x" * 64 + ".com y" + "z" * 62 + ".io",
    "user@" + "a." * 1500 + "zz",
    "user@" + "a." * 1500 + "z",
    "\u00e9xample.com \u00dfx.org _a.com \u00b2b.net \u0663c.io a\u0301.com",
    "tab\there.com\u00a0nbsp.org 'q.com' \"r.net\" <s.io>",
    "AS\u0663\u0663 CVE-2020-\u0663\u0663\u0663\u0663 1\u0663.1.1.1",
]


def matches(text):
    found = {}
    for name, pattern in COMPILED:
        spans = [[m.start(), m.end()] for m in pattern.finditer(text)]
        if spans:
            found[name] = spans
    return found


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    default_out = Path(__file__).resolve().parent.parent / "tests" / "fixtures" / "extractor" / "differential.jsonl"
    parser.add_argument("output", nargs="?", default=str(default_out))
    parser.add_argument("--lines", type=int, default=6000)
    parser.add_argument("--seed", type=int, default=20240517)
    args = parser.parse_args(argv)

    rng = random.Random(args.seed)
    texts = [random_line(rng) for _ in range(args.lines)] + HAND_PICKED
    header = {"patterns": [{"name": n, "expression": e, "ignore_case": i} for n, e, i in PATTERNS]}
    with open(args.output, "w", encoding="utf-8", newline="\n") as out:
        out.write(json.dumps(header, ensure_ascii=False) + "\n")
        for text in texts:
            out.write(json.dumps({"text": text, "matches": matches(text)}, ensure_ascii=False) + "\n")
    print(f"wrote {len(texts)} lines to {args.output}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
