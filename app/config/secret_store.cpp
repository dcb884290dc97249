/*
 * Keeps named credentials behind one interface, either in the desktop secret service through
 * libsecret or in a mutex-guarded map. The libsecret calls share one schema object, made in the
 * constructor and released in the destructor, and find entries by the schema name plus one
 * attribute. Each operation is synchronous and passes its GError to check, which turns a failure
 * into SecretStoreError before the result is used.
 */
#include "app/config/secret_store.h"

#include <libsecret/secret.h>

#include <set>

#include "app/config/constants.h"

namespace tz {

struct LibsecretStore::Schema {
    SecretSchema* schema = nullptr;
};

namespace {

// Written by store and matched by lookup, remove and names; a different text here would leave
// existing entries unfound.
constexpr char kNameAttribute[] = "name";

// Throws the error (message only: libsecret never puts a secret into one).
void check(GError* error, const char* what) {
    if (!error) return;
    std::string message = std::string(what) + ": " + (error->message ? error->message : "unknown error");
    g_error_free(error);
    throw SecretStoreError(message);
}

}  // namespace

LibsecretStore::LibsecretStore(const std::string& schema_name, SecretCollection collection)
    : schema_(std::make_unique<Schema>()), collection_(collection) {
    schema_->schema = secret_schema_new(schema_name.c_str(), SECRET_SCHEMA_NONE, kNameAttribute,
                                        SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
}

// Defined here, where Schema is complete, because the unique_ptr member must be able to delete it.
LibsecretStore::~LibsecretStore() { secret_schema_unref(schema_->schema); }

void LibsecretStore::store(const std::string& name, const std::string& value) {
    GError* error = nullptr;
    const std::string label = std::string(APP_NAME) + " credential: " + name;
    const char* collection =
        collection_ == SecretCollection::Session ? SECRET_COLLECTION_SESSION : SECRET_COLLECTION_DEFAULT;
    // An entry with the same schema and name in that collection is updated, which gives the
    // add-or-replace rule. The closing nullptr ends the attribute list.
    secret_password_store_sync(schema_->schema, collection, label.c_str(), value.c_str(), nullptr, &error,
                               kNameAttribute, name.c_str(), nullptr);
    check(error, "Could not store a credential in the secret service");
}

std::optional<std::string> LibsecretStore::lookup(const std::string& name) {
    GError* error = nullptr;
    gchar* value =
        secret_password_lookup_sync(schema_->schema, nullptr, &error, kNameAttribute, name.c_str(), nullptr);
    // A null value can mean a failure or no entry, so the error is checked first.
    check(error, "Could not read a credential from the secret service");
    if (!value) return std::nullopt;
    std::string out(value);
    secret_password_free(value);  // wipes the copy
    return out;
}

void LibsecretStore::remove(const std::string& name) {
    GError* error = nullptr;
    secret_password_clear_sync(schema_->schema, nullptr, &error, kNameAttribute, name.c_str(), nullptr);
    check(error, "Could not remove a credential from the secret service");
}

std::vector<std::string> LibsecretStore::names() {
    GError* error = nullptr;
    // With no attribute pairs before the closing nullptr, the search matches on the schema alone,
    // and SECRET_SEARCH_ALL asks for all matches instead of just one.
    GList* items = secret_password_search_sync(schema_->schema, SECRET_SEARCH_ALL, nullptr, &error, nullptr);
    check(error, "Could not list the credentials in the secret service");
    // One name may have entries in several collections; it is listed once.
    std::set<std::string> found;
    for (GList* it = items; it; it = it->next) {
        GHashTable* attributes = secret_retrievable_get_attributes(SECRET_RETRIEVABLE(it->data));
        // The name points into the table, so it is copied into the set before the table is
        // released.
        if (auto* name = static_cast<const char*>(g_hash_table_lookup(attributes, kNameAttribute)))
            found.emplace(name);
        g_hash_table_unref(attributes);
    }
    g_list_free_full(items, g_object_unref);
    return {found.begin(), found.end()};
}

void MemorySecretStore::store(const std::string& name, const std::string& value) {
    std::lock_guard lock(mutex_);
    entries_[name] = value;
}

std::optional<std::string> MemorySecretStore::lookup(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(name);
    if (it == entries_.end()) return std::nullopt;
    // Returned as a copy, so it stays valid once the lock is gone.
    return it->second;
}

void MemorySecretStore::remove(const std::string& name) {
    std::lock_guard lock(mutex_);
    entries_.erase(name);
}

std::vector<std::string> MemorySecretStore::names() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [name, value] : entries_) out.push_back(name);
    return out;
}

}  // namespace tz
