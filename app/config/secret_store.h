#pragma once
// Protected storage of the analyst's credentials (API keys, session cookies),
// one entry per name. Values never appear in error messages.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tz {

// The store cannot be reached, or refused an operation.
class SecretStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // Each throws SecretStoreError when the store fails.
    virtual void store(const std::string& name, const std::string& value) = 0;  // adds or replaces
    virtual std::optional<std::string> lookup(const std::string& name) = 0;     // nullopt: no entry
    virtual void remove(const std::string& name) = 0;                           // no entry is fine
    virtual std::vector<std::string> names() = 0;                               // names of all entries
};

// Where new entries go: the user's default collection (kept on disk), or the
// session collection (in memory until the session ends).
enum class SecretCollection { Default, Session };

// The desktop secret service (libsecret): entries of the schema `schema_name`
// with the attribute "name". Lookups, listing and removal see every collection.
class LibsecretStore : public SecretStore {
public:
    static constexpr char PRODUCT_SCHEMA[] = "org.talvek.zuzav.ApiKey";

    explicit LibsecretStore(const std::string& schema_name = PRODUCT_SCHEMA,
                            SecretCollection collection = SecretCollection::Default);
    ~LibsecretStore() override;
    LibsecretStore(const LibsecretStore&) = delete;
    LibsecretStore& operator=(const LibsecretStore&) = delete;

    void store(const std::string& name, const std::string& value) override;
    std::optional<std::string> lookup(const std::string& name) override;
    void remove(const std::string& name) override;
    std::vector<std::string> names() override;

private:
    struct Schema;
    std::unique_ptr<Schema> schema_;
    SecretCollection collection_;
};

// Entries in process memory (tests and fuzzing).
class MemorySecretStore : public SecretStore {
public:
    void store(const std::string& name, const std::string& value) override;
    std::optional<std::string> lookup(const std::string& name) override;
    void remove(const std::string& name) override;
    std::vector<std::string> names() override;

private:
    std::mutex mutex_;
    std::map<std::string, std::string> entries_;
};

}  // namespace tz
