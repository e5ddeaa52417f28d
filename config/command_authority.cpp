/*
 * Decides which windows may use a command key and which URLs the opener scope admits.
 * build_command_authority turns the permission tables into grants and scopes, which check and
 * opener_allows then read without changing. Both refuse unless an entry matches.
 */
#include "config/command_authority.h"

#include <stdexcept>
#include <utility>

namespace talvora {

bool glob_match(std::string_view pattern, std::string_view text) {
  // Greedy matching with one backtrack point: the last "*" seen.
  std::size_t p = 0, t = 0;
  // After a mismatch the last star takes one more character and matching resumes behind it. With
  // "*ab" on "aab", the second "a" fails against "b", so resume becomes 1 and "ab" then matches.
  // Earlier stars never need revisiting.
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    // Tested before the literal comparison, so a star in the pattern is a wildcard even where the
    // text itself holds a star.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

GlobPattern::GlobPattern(std::string text) : text_(std::move(text)) {
  // An empty pattern could match only an empty label.
  if (text_.empty()) throw std::runtime_error("empty window pattern");
}

Result<void> CommandAuthority::check(std::string_view window_label, std::string_view key) const {
  if (auto it = access.allowed.find(key); it != access.allowed.end()) {
    for (const CommandGrant& grant : it->second) {
      if (grant.context != ExecutionContext::Local) continue;
      for (const GlobPattern& pattern : grant.windows) {
        if (pattern.matches(window_label)) return {};
      }
    }
  }
  return make_error("Command " + std::string(key) + " not allowed by ACL");
}

bool CommandAuthority::opener_allows(std::string_view url) const {
  auto scope = access.global_scopes.find("opener");
  if (scope == access.global_scopes.end()) return false;
  // Entries without a string "url" are skipped. A star in the pattern also spans slashes, so it
  // can cover several path segments.
  for (const nlohmann::json& entry : scope->second.allow) {
    if (entry.is_object() && entry.contains("url") && entry["url"].is_string() &&
        glob_match(entry["url"].get_ref<const std::string&>(), url)) {
      return true;
    }
  }
  return false;
}

CommandAuthority build_command_authority() {
  CommandAuthority authority;
  for (const PermissionManifest& manifest : shell_permission_data::manifests()) {
    authority.catalogue.emplace(manifest.key, manifest);
  }
  for (const auto& entry : shell_permission_data::allowed_commands()) {
    // Entries that repeat a key add to the same list. A key listed without windows gets an empty
    // list, which check refuses like an unknown key.
    std::vector<CommandGrant>& grants = authority.access.allowed[std::string(entry.key)];
    for (std::string_view window : entry.windows) {
      CommandGrant grant;
      grant.windows.emplace_back(std::string(window));
      grants.push_back(std::move(grant));
    }
  }
  for (const auto& scope : shell_permission_data::global_scopes()) {
    CommandScope& target = authority.access.global_scopes[std::string(scope.ns)];
    // Wrapped as an object with a "url" member because opener_allows reads that shape.
    for (std::string_view url : scope.urls) target.allow.push_back(nlohmann::json{{"url", url}});
  }
  return authority;
}

}  // namespace talvora
