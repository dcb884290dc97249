// Loads arbitrary bytes as settings.json. Whatever loads must save and load
// back unchanged.
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

#include "app/config/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Static, so one temporary directory serves the whole run and each input overwrites the same
    // settings.json.
    static QTemporaryDir dir;
    const QString path = dir.filePath("settings.json");
    {
        // The block ends the file's life, which closes and flushes it before the manager is given
        // the path.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) __builtin_trap();
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    auto store = std::make_shared<tz::MemorySecretStore>();
    tz::SettingsManager manager(path.toStdString(), store);
    const tz::AppSettings loaded = manager.get_settings();
    if (!manager.save_settings(loaded)) __builtin_trap();
    // A fresh manager, so the comparison does not rest on state held by the first one.
    if (!(tz::SettingsManager(path.toStdString(), store).get_settings() == loaded)) __builtin_trap();
    return 0;
}
