#!/usr/bin/env python3
"""Check STIX 2.1 bundles against the OASIS STIX 2.1 JSON schemas.

Usage: validate_stix.py [--schemas DIR] BUNDLE.json [BUNDLE.json ...]

Prints one line per problem and a closing count; exits 0 when every bundle is
valid, 1 when one is not, 2 on wrong usage and 3 when the jsonschema package
is missing. The schemas default to third_party/stix2.1-json-schemas/schemas
of this source tree.

Every object of a bundle is checked against the schema of its type, and the
bundle against bundle.json; objects of a custom type (x-...) are skipped. Two
rules the schemas cannot state are checked too: modified is not before
created, and the references of relationships and sightings and every
created_by_ref name an object of the same bundle.

Works with jsonschema 4.10 (Debian bookworm's python3-jsonschema, which
resolves references through RefResolver) and with 4.18 and later (which use
the referencing package). The formats the STIX schemas name (idn-hostname,
uri, email) are checked by this script's own rules, so that the verdict does
not depend on which optional format libraries are installed.
"""
import argparse
import json
import pathlib
import re
import sys
import unicodedata

try:
    import jsonschema
    from jsonschema import Draft202012Validator
except ImportError:  # pragma: no cover - reported to the caller
    print("validate_stix.py: the jsonschema package is missing (Debian: python3-jsonschema)")
    sys.exit(3)

try:  # jsonschema 4.18 and later
    from referencing import Registry, Resource
except ImportError:  # jsonschema 4.10 to 4.17
    Registry = Resource = None

DEFAULT_SCHEMAS = (pathlib.Path(__file__).resolve().parent.parent
                   / "third_party" / "stix2.1-json-schemas" / "schemas")

# --- formats -----------------------------------------------------------------

ASCII_LABEL = re.compile(r"^[a-z0-9-]{1,63}$")
# RFC 3986: scheme ":" then unreserved, sub-delims, ":@/?#[]" or %XX.
URI = re.compile(r"^[A-Za-z][A-Za-z0-9+.\-]*:(?:[A-Za-z0-9\-._~!$&'()*+,;=:@/?#\[\]]|%[0-9A-Fa-f]{2})*$")
# Code point classes that an internationalised label may hold: lower-case and
# other letters, combining marks, decimal digits.
U_LABEL_CATEGORIES = {"Ll", "Lo", "Lm", "Mn", "Mc", "Nd"}

FORMATS = jsonschema.FormatChecker(formats=())


def hyphens_ok(label):
    return not (label.startswith("-") or label.endswith("-") or label[2:4] == "--")


def u_label_ok(label):
    """The conservative part of IDNA 2008 for a decoded label: normalised,
    lower-case letters, marks (not first) and digits, hyphens in place."""
    if not label or unicodedata.normalize("NFC", label) != label or not hyphens_ok(label):
        return False
    if unicodedata.category(label[0]).startswith("M"):
        return False
    for ch in label:
        if ch < "\x80":
            if not ASCII_LABEL.match(ch):
                return False
        elif unicodedata.category(ch) not in U_LABEL_CATEGORIES:
            return False
    return True


def a_label(label):
    """The ASCII form of one label, or None when the label is not allowed."""
    if label.isascii():
        label = label.lower()
        if not ASCII_LABEL.match(label):
            return None
        if label.startswith("xn--"):
            try:
                decoded = label[4:].encode("ascii").decode("punycode")
            except (UnicodeError, ValueError):
                return None
            if decoded.isascii() or decoded.encode("punycode").decode("ascii") != label[4:]:
                return None
            return label if u_label_ok(decoded) else None
        return label if hyphens_ok(label) else None
    if not u_label_ok(label):
        return None
    encoded = "xn--" + label.encode("punycode").decode("ascii")
    return encoded if len(encoded) <= 63 else None


@FORMATS.checks("idn-hostname")
def is_idn_hostname(value):
    """Host names as internationalised host-name rules allow them: labels of
    1 to 63 octets in their ASCII form, at most 253 in all, one final dot
    allowed."""
    if not isinstance(value, str):
        return True
    name = value[:-1] if len(value) > 1 and value.endswith(".") else value
    if not name:
        return False
    encoded = []
    for label in name.split("."):
        ascii_form = a_label(label) if label else None
        if ascii_form is None:
            return False
        encoded.append(ascii_form)
    return len(".".join(encoded)) <= 253


@FORMATS.checks("uri")
def is_uri(value):
    return not isinstance(value, str) or URI.match(value) is not None


@FORMATS.checks("email")
def is_email(value):
    return not isinstance(value, str) or "@" in value


# --- schemas -----------------------------------------------------------------

def load_schemas(root):
    """The schemas keyed by their $id, and by the STIX type they describe (the file's stem)."""
    by_id, by_type = {}, {}
    for path in sorted(root.rglob("*.json")):
        schema = json.loads(path.read_text(encoding="utf-8"))
        by_id[schema["$id"]] = schema
        by_type[path.stem] = schema
    if not by_type:
        raise OSError(f"no schemas under {root}")
    return by_id, by_type


class Checker:
    def __init__(self, root):
        self.by_id, self.by_type = load_schemas(root)
        if Registry is not None:
            self.registry = Registry().with_resources(
                (uri, Resource.from_contents(schema)) for uri, schema in self.by_id.items())
        self.validators = {}

    def validator(self, kind):
        if kind not in self.validators:
            schema = self.by_type[kind]
            if Registry is not None:
                v = Draft202012Validator(schema, registry=self.registry, format_checker=FORMATS)
            else:
                resolver = jsonschema.RefResolver(schema["$id"], schema, store=self.by_id)
                v = Draft202012Validator(schema, resolver=resolver, format_checker=FORMATS)
            self.validators[kind] = v
        return self.validators[kind]

    def problems(self, doc, kind, where):
        out = []
        for error in sorted(self.validator(kind).iter_errors(doc), key=lambda e: list(map(str, e.path))):
            at = "/".join(str(p) for p in error.path)
            out.append(f"{where} {at}: {error.message[:300]}".replace(" :", ":"))
        return out

    def check_bundle(self, path):
        try:
            bundle = json.loads(pathlib.Path(path).read_text(encoding="utf-8"))
        except (OSError, ValueError) as exc:
            return [f"{path}: not readable JSON: {exc}"]
        found = self.problems(bundle, "bundle", "bundle")
        objects = bundle.get("objects", []) if isinstance(bundle, dict) else []
        objects = objects if isinstance(objects, list) else []
        ids = {o.get("id") for o in objects if isinstance(o, dict)}
        for i, obj in enumerate(objects):
            if not isinstance(obj, dict):
                continue
            kind = obj.get("type")
            where = f"objects[{i}] ({kind} {obj.get('id', '?')})"
            if not isinstance(kind, str) or kind not in self.by_type or kind == "bundle":
                if not (isinstance(kind, str) and kind.startswith("x-")):
                    found.append(f"{where}: no STIX 2.1 schema for type {kind!r}")
                continue
            found += self.problems(obj, kind, where)
            created, modified = obj.get("created"), obj.get("modified")
            if isinstance(created, str) and isinstance(modified, str) and modified < created:
                found.append(f"{where}: modified is before created")
            for key in ("source_ref", "target_ref", "sighting_of_ref", "created_by_ref"):
                ref = obj.get(key)
                if ref is not None and ref not in ids:
                    found.append(f"{where}: {key} {ref} is not in the bundle")
        return [f"{path}: {line}" for line in found]


def main(argv):
    parser = argparse.ArgumentParser(description="Check STIX 2.1 bundles against the OASIS schemas.")
    parser.add_argument("--schemas", type=pathlib.Path, default=DEFAULT_SCHEMAS)
    parser.add_argument("bundles", nargs="+")
    args = parser.parse_args(argv[1:])
    try:
        checker = Checker(args.schemas)
    except (OSError, ValueError, KeyError) as exc:
        print(f"validate_stix.py: cannot load the schemas: {exc}")
        return 2
    problems = []
    for path in args.bundles:
        problems += checker.check_bundle(path)
    for line in problems:
        print(line)
    print(f"{len(args.bundles)} bundle(s) checked, {len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
