#!/usr/bin/env python3
"""Expands the shell's permission catalogue and resolves the program's capability grants into the
per-window table of allowed shell commands; writes both as static C++ data.

  gen_shell_permissions.py config/shell_permissions.json out.cpp
"""
import json
import sys


def permission_id(prefix, command):
    return f"{prefix}-{command.replace('_', '-')}"


def expand_manifest(definition):
    """The permissions of one namespace, ordered by identifier: each command's pair plus extras."""
    permissions = {}
    for command in definition["commands"]:
        permissions[permission_id("allow", command)] = {"allow": [command], "deny": [], "urls": []}
        permissions[permission_id("deny", command)] = {"allow": [], "deny": [command], "urls": []}
    for extra in definition.get("extra", []):
        permissions[extra["identifier"]] = {
            "allow": extra.get("allow", []), "deny": extra.get("deny", []),
            "urls": [entry["url"] for entry in extra.get("scope_allow", [])]}
    return dict(sorted(permissions.items()))


def split_reference(reference):
    """'core:window:allow-close' -> ('core:window', 'allow-close'); 'core:default' -> ('core', ...)."""
    namespace, _, identifier = reference.rpartition(":")
    return namespace, identifier


def expand(reference, namespaces, manifests):
    """The (namespace, permission) pairs a granted permission or set stands for, in order."""
    namespace, identifier = split_reference(reference)
    if namespace not in namespaces:
        raise SystemExit(f"unknown namespace in `{reference}`")
    if identifier == "default":
        pairs = []
        for member in namespaces[namespace]["default"]:
            if member.endswith(":default"):
                pairs += expand(member, namespaces, manifests)
            else:
                pairs += expand(f"{namespace}:{member}", namespaces, manifests)
        return pairs
    if identifier not in manifests[namespace]:
        raise SystemExit(f"unknown permission `{reference}`")
    return [(namespace, identifier)]


def command_key(namespace, command):
    short = namespace[len("core:"):] if namespace.startswith("core:") else namespace
    return f"plugin:{short}|{command}"


def resolve(catalogue, manifests):
    allowed = {}
    global_scopes = {}
    for capability in catalogue["capabilities"]:
        for reference in capability["permissions"]:
            for namespace, identifier in expand(reference, catalogue["namespaces"], manifests):
                permission = manifests[namespace][identifier]
                for command in permission["allow"]:
                    allowed.setdefault(command_key(namespace, command), []).append(
                        capability["window"])
                if permission["urls"]:
                    global_scopes.setdefault(namespace, []).extend(permission["urls"])
    return dict(sorted(allowed.items())), global_scopes


def cpp_string(text):
    return json.dumps(text)


def string_array(name, values):
    body = ", ".join(cpp_string(v) for v in values)
    return f"constexpr std::string_view {name}[] = {{{body}}};\n" if values else ""


def span_of(name, values):
    return f"std::span<const std::string_view>({name})" if values else "{}"


def main():
    source, output = sys.argv[1], sys.argv[2]
    with open(source, encoding="utf-8") as f:
        catalogue = json.load(f)
    namespaces = catalogue["namespaces"]
    manifests = {ns: expand_manifest(definition) for ns, definition in namespaces.items()}
    allowed, global_scopes = resolve(catalogue, manifests)

    out = ["// Generated from config/shell_permissions.json by cmake/gen_shell_permissions.py.\n",
           '#include "config/command_authority.h"\n\n',
           "namespace talvora::shell_permission_data {\nnamespace {\n\n"]
    manifest_rows = []
    for m, (namespace, permissions) in enumerate(manifests.items()):
        rows = []
        for p, (identifier, permission) in enumerate(permissions.items()):
            names = {}
            for field in ("allow", "deny", "urls"):
                names[field] = f"k{field.capitalize()}_{m}_{p}"
                out.append(string_array(names[field], permission[field]))
            rows.append(f"    {{{cpp_string(identifier)}, {span_of(names['allow'], permission['allow'])}, "
                        f"{span_of(names['deny'], permission['deny'])}, "
                        f"{span_of(names['urls'], permission['urls'])}}},\n")
        if rows:
            out.append(f"const ShellPermission kPermissions_{m}[] = {{\n{''.join(rows)}}};\n")
        permissions_span = f"std::span<const ShellPermission>(kPermissions_{m})" if rows else "{}"
        out.append(string_array(f"kDefault_{m}", namespaces[namespace]["default"]))
        manifest_rows.append(
            f"    {{{cpp_string(namespace)}, {span_of(f'kDefault_{m}', namespaces[namespace]['default'])}, "
            f"{permissions_span}}},\n")
    out.append(f"const PermissionManifest kManifests[] = {{\n{''.join(manifest_rows)}}};\n\n")

    entry_rows = []
    for k, (key, windows) in enumerate(allowed.items()):
        out.append(string_array(f"kWindows_{k}", windows))
        entry_rows.append(f"    {{{cpp_string(key)}, {span_of(f'kWindows_{k}', windows)}}},\n")
    out.append(f"const AllowedCommand kAllowed[] = {{\n{''.join(entry_rows)}}};\n\n")

    scope_rows = []
    for s, (namespace, urls) in enumerate(global_scopes.items()):
        out.append(string_array(f"kScopeUrls_{s}", urls))
        scope_rows.append(f"    {{{cpp_string(namespace)}, {span_of(f'kScopeUrls_{s}', urls)}}},\n")
    out.append(f"const GlobalUrlScope kGlobalScopes[] = {{\n{''.join(scope_rows)}}};\n\n")

    out.append("}  // namespace\n\n"
               "std::span<const PermissionManifest> manifests() { return kManifests; }\n"
               "std::span<const AllowedCommand> allowed_commands() { return kAllowed; }\n"
               "std::span<const GlobalUrlScope> global_scopes() { return kGlobalScopes; }\n\n"
               "}  // namespace talvora::shell_permission_data\n")
    text = "".join(out)
    try:
        with open(output, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(output, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
