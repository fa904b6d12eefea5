"""docs/json.md read as the contract of torvik-cli's JSON: its field tables parsed, and a document checked
against them (every object has exactly the documented keys, every value one of the documented types)."""
import os
import re

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
JSON_DOCS = os.path.join(SOURCE_DIR, "docs", "json.md")

ROW = re.compile(r"^\| `([^`]+)` \| ([^|]+) \|")
TYPES = {
    "number": lambda v: isinstance(v, (int, float)) and not isinstance(v, bool),
    "string": lambda v: isinstance(v, str),
    "boolean": lambda v: isinstance(v, bool),
    "array": lambda v: isinstance(v, list),
    "object": lambda v: isinstance(v, dict),
    "null": lambda v: v is None,
}


def documented_fields(path=JSON_DOCS):
    """{section heading: {field path: (types, optional)}} for each "## `command`" section of the page."""
    sections = {}
    current = None
    with open(path, encoding="utf-8") as file:
        for line in file:
            if line.startswith("## "):
                heading = re.search(r"`([^`]+)`", line)
                current = sections.setdefault(heading.group(1), {}) if heading else None
                continue
            match = ROW.match(line)
            if current is not None and match:
                type_text = match.group(2).strip()
                words = re.findall(r"[a-z]+", type_text)
                types = {word for word in words if word in TYPES}
                assert types, f"{match.group(1)}: no type in '{type_text}'"
                current[match.group(1)] = (types, "optional" in words)
    return sections


def _children(fields, parent):
    prefix = parent + "." if parent else ""
    return {name[len(prefix):]: documented for name, documented in fields.items()
            if name.startswith(prefix) and "." not in name[len(prefix):] and not name[len(prefix):].endswith("[]")}


def check_document(document, fields):
    """The differences between `document` and the documented `fields`, as readable lines (none: it
    matches)."""
    problems = []

    def check_object(value, path):
        children = _children(fields, path)
        if "*" in children:
            for key, member in value.items():
                check_value(member, f"{path}.*", f"{path}.{key}")
            return
        missing = [key for key, (_, optional) in children.items() if key not in value and not optional]
        extra = [key for key in value if key not in children]
        for key in missing:
            problems.append(f"{path or '(top)'}: documented field '{key}' is missing")
        for key in extra:
            problems.append(f"{path or '(top)'}: field '{key}' is not documented")
        for key, member in value.items():
            if key in children:
                check_value(member, f"{path}.{key}" if path else key, f"{path}.{key}" if path else key)

    def check_value(value, path, shown):
        types, _ = fields[path]
        if not any(TYPES[name](value) for name in types):
            problems.append(f"{shown}: {value!r:.60} is none of {sorted(types)}")
            return
        if isinstance(value, dict):
            check_object(value, path)
        elif isinstance(value, list):
            element = path + "[]"
            has_fields = any(name.startswith(element + ".") for name in fields)
            for item in value:
                if has_fields:
                    if not isinstance(item, dict):
                        problems.append(f"{shown}[]: {item!r:.60} is not an object")
                    else:
                        check_object(item, element)

    check_object(document, "")
    return problems
