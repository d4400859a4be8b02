/*
 * Stores, reads and deletes one text secret per account in the platform secret service through
 * libsecret, matching entries on the kService value plus the account. Each public call validates
 * the account, takes the process-wide mutex, then builds an attribute table that lives only for
 * that call. Reads and deletes search first and refuse to act unless exactly one entry matches.
 * Stores write to the default collection, and a read rejects a secret that is not UTF-8.
 * GLib-owned results are held in unique_ptr deleters, so every early return frees them.
 */
#include "persist/credential_store.h"

#include "core/utf8.h"

#include <libsecret/secret.h>

#include <memory>
#include <mutex>
#include <string>

namespace persist::credentials {

namespace {

const SecretSchema* schema() {
  // A function-local static keeps the schema's address valid for every libsecret call. The entry
  // with a nullptr name ends the attribute list.
  static const SecretSchema s = {
      "com.morvellance.app.Credential",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// libsecret's synchronous calls each spin a private main context; one at a time keeps the shared
// service proxy simple and makes two writes of one entry land in call order.
std::mutex g_mu;

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct HashFree {
  void operator()(GHashTable* h) const { g_hash_table_unref(h); }
};
struct ValueFree {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
struct ListFree {
  void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};

// Any GIO error, and the listed D-Bus codes (including access denied), count as the service being
// unreachable. from_gerror then reports them as an access problem rather than a storage failure.
bool unreachable(const GError* e) {
  if (e->domain == G_IO_ERROR) return true;
  if (e->domain == G_DBUS_ERROR) {
    switch (e->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_REPLY:
      case G_DBUS_ERROR_IO_ERROR:
      case G_DBUS_ERROR_BAD_ADDRESS:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_TIMEOUT:
      case G_DBUS_ERROR_TIMED_OUT:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_ACCESS_DENIED:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        return true;
      default:
        return false;
    }
  }
  return false;
}

core::Error from_gerror(const GError* e) {
  // GError's message may be null, so a fixed text stands in for it.
  std::string msg = e->message ? e->message : "unknown error";
  if (unreachable(e)) return core::err("Couldn't access platform secure storage: " + msg);
  return core::err("Platform secure storage failure: " + msg);
}

// The account goes to the store as a D-Bus string: it must be UTF-8 and cannot hold NUL (which
// would silently cut it and address another entry).
core::Status check_account(std::string_view account) {
  if (account.find('\0') != std::string_view::npos)
    return core::err("Attribute account is invalid: contains a NUL character");
  if (!core::is_valid_utf8(account))
    return core::err("Attribute account is invalid: not UTF-8 text");
  return {};
}

struct Attributes {
  // The table has no destroy functions, so it owns neither keys nor values. The values point into
  // service_ and account_, which are declared before table, so they are built before it and
  // destroyed after it.
  explicit Attributes(std::string_view account) : account_(account), table(g_hash_table_new(g_str_hash, g_str_equal)) {
    g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(service_.c_str()));
    g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(account_.c_str()));
  }
  std::string service_{kService};
  std::string account_;
  std::unique_ptr<GHashTable, HashFree> table;
};

std::string describe_item(GObject* obj) {
  // Items from a search are D-Bus proxies, so their object path names them in the duplicate
  // report; anything else is just called "item".
  if (G_IS_DBUS_PROXY(obj)) return g_dbus_proxy_get_object_path(G_DBUS_PROXY(obj));
  return "item";
}

// Every entry that matches the pair (normally none or one).
core::Result<std::unique_ptr<GList, ListFree>> search(const Attributes& attrs, bool load_secrets) {
  GError* raw = nullptr;
  // SECRET_SEARCH_ALL returns every match rather than the first, which lets one_match detect
  // duplicates. Secrets are loaded only when the caller will read them.
  int flags = SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK;
  if (load_secrets) flags |= SECRET_SEARCH_LOAD_SECRETS;
  GList* found = secret_password_searchv_sync(schema(), attrs.table.get(), static_cast<SecretSearchFlags>(flags),
                                              nullptr, &raw);
  ErrorPtr error(raw);
  if (error) return from_gerror(error.get());
  return std::unique_ptr<GList, ListFree>(found);
}

core::Status one_match(GList* found) {
  // With two matches the error reads "Entry is matched by 2 credentials: [path1, path2]".
  const guint n = g_list_length(found);
  if (n == 0) return core::err(std::string(kNoEntry));
  if (n > 1) {
    std::string list = "[";
    for (GList* l = found; l; l = l->next) {
      if (l != found) list += ", ";
      list += describe_item(G_OBJECT(l->data));
    }
    list += "]";
    return core::err("Entry is matched by " + std::to_string(n) + " credentials: " + list);
  }
  return {};
}

}  // namespace

core::Status store(std::string_view account, std::string_view secret) {
  if (auto st = check_account(account); !st) return st;
  std::lock_guard lock(g_mu);
  Attributes attrs(account);
  std::unique_ptr<SecretValue, ValueFree> value(
      secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
  // The account in the label comes from attrs, which already holds it as a std::string.
  const std::string label = "Morvellance: " + attrs.account_;
  GError* raw = nullptr;
  gboolean ok = secret_password_storev_binary_sync(schema(), attrs.table.get(), SECRET_COLLECTION_DEFAULT,
                                                   label.c_str(), value.get(), nullptr, &raw);
  ErrorPtr error(raw);
  if (error) return from_gerror(error.get());
  // A false result with no GError still counts as a failure.
  if (!ok) return core::err("Platform secure storage failure: the secret was not stored");
  return {};
}

core::Result<std::string> get(std::string_view account) {
  if (auto st = check_account(account); !st) return std::move(st).take_error();
  std::lock_guard lock(g_mu);
  Attributes attrs(account);
  auto found = search(attrs, true);
  if (!found) return std::move(found).take_error();
  if (auto st = one_match(found->get()); !st) return std::move(st).take_error();

  GError* raw = nullptr;
  std::unique_ptr<SecretValue, ValueFree> value(
      secret_retrievable_retrieve_secret_sync(SECRET_RETRIEVABLE(found->get()->data), nullptr, &raw));
  ErrorPtr error(raw);
  if (error) return from_gerror(error.get());
  if (!value) return core::err("Platform secure storage failure: the entry holds no secret");
  gsize len = 0;
  const gchar* bytes = secret_value_get(value.get(), &len);
  // Stores accept any bytes, so a secret written by other software may not be text and is rejected
  // here.
  if (!core::is_valid_utf8(std::string_view(bytes, len))) return core::err("Data is not UTF-8 encoded");
  return std::string(bytes, len);
}

core::Status remove(std::string_view account) {
  if (auto st = check_account(account); !st) return st;
  std::lock_guard lock(g_mu);
  Attributes attrs(account);
  auto found = search(attrs, false);
  if (!found) return std::move(found).take_error();
  // The search comes first because clearing deletes every matching entry; duplicates are refused
  // instead of being wiped together.
  if (auto st = one_match(found->get()); !st) return st;
  GError* raw = nullptr;
  gboolean removed = secret_password_clearv_sync(schema(), attrs.table.get(), nullptr, &raw);
  ErrorPtr error(raw);
  if (error) return from_gerror(error.get());
  // No error but nothing removed means the entry was gone by the time of the clear, for example
  // deleted by another process, which the mutex does not cover.
  if (!removed) return core::err(std::string(kNoEntry));
  return {};
}

}  // namespace persist::credentials
