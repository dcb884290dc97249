#pragma once
// Checks STIX bundles with the shared OASIS-schema validator. It needs a
// python3 whose jsonschema is 4.18 or later (older ones skip the host-name
// format checks); a test fails, naming what is missing, when none is found.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <fstream>
#include <optional>
#include <string>

namespace tz::test {

// The first python3 on PATH, then in the usual system places, that has
// jsonschema >= 4.18 (with its `referencing` package).
inline std::optional<QString> python_with_jsonschema() {
    static const std::optional<QString> found = [] () -> std::optional<QString> {
        QStringList candidates;
        for (const QString& dir : qEnvironmentVariable("PATH").split(':', Qt::SkipEmptyParts)) {
            candidates << dir + "/python3";
        }
        candidates << "/usr/local/bin/python3" << "/usr/bin/python3";
        candidates.removeDuplicates();
        const QString probe =
            "import sys, referencing\n"
            "from importlib.metadata import version\n"
            "v = tuple(int(p) for p in version('jsonschema').split('.')[:2])\n"
            "sys.exit(0 if v >= (4, 18) else 1)\n";
        for (const QString& python : candidates) {
            QProcess p;
            p.start(python, {"-c", probe});
            if (p.waitForStarted(5000) && p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit &&
                p.exitCode() == 0) {
                return python;
            }
        }
        return std::nullopt;
    }();
    return found;
}

// Runs validate_stix.py on `bundle_text`; returns its report on failure.
inline ::testing::AssertionResult is_valid_stix(const std::string& bundle_text) {
    const std::optional<QString> python = python_with_jsonschema();
    if (!python) {
        return ::testing::AssertionFailure()
               << "no python3 with jsonschema >= 4.18 found on PATH or in /usr/local/bin, /usr/bin; "
                  "the STIX bundles cannot be checked against the OASIS schemas";
    }
    QTemporaryDir dir;
    const QString path = dir.path() + "/bundle.json";
    std::ofstream(path.toStdString(), std::ios::binary) << bundle_text;
    QProcess p;
    p.start(*python, {QString(TZ_SHARED_DIR) + "/tools/validate_stix.py", path});
    if (!p.waitForFinished(120000)) return ::testing::AssertionFailure() << "validate_stix.py did not finish";
    const std::string report = (p.readAllStandardOutput() + p.readAllStandardError()).toStdString();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        return ::testing::AssertionFailure() << "validate_stix.py:\n" << report;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace tz::test
