#pragma once
// Checks STIX bundles against the OASIS STIX 2.1 schemas with the project's
// own validator (tools/validate_stix.py, schemas in third_party/). It runs
// under Debian's /usr/bin/python3 when that exists (python3-jsonschema), else
// the first python3 on PATH; a check fails, naming what is missing, when that
// interpreter has no jsonschema.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <fstream>
#include <optional>
#include <string>

namespace tz::test {

inline const QString STIX_VALIDATOR = QStringLiteral(TZ_STIX_VALIDATOR);

// The interpreter that runs the project's Python scripts: /usr/bin/python3
// when it exists, else python3 on PATH.
inline std::optional<QString> project_python() {
    if (QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable()) return QStringLiteral("/usr/bin/python3");
    const QString found = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (found.isEmpty()) return std::nullopt;
    return found;
}

struct ScriptRun {
    int exit_code = -1;  // -1: did not start or did not finish
    std::string output;  // standard output and error
};

// Runs validate_stix.py with `python` on one bundle file.
inline ScriptRun run_stix_validator(const QString& python, const QString& bundle_path) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(python, {STIX_VALIDATOR, bundle_path});
    ScriptRun run;
    if (!p.waitForStarted(10000) || !p.waitForFinished(120000)) {
        run.output = "validate_stix.py did not run: " + p.errorString().toStdString();
        return run;
    }
    run.output = p.readAll().toStdString();
    if (p.exitStatus() == QProcess::NormalExit) run.exit_code = p.exitCode();
    return run;
}

// Validates `bundle_text`; on failure the validator's report is the message.
inline ::testing::AssertionResult is_valid_stix(const std::string& bundle_text) {
    const std::optional<QString> python = project_python();
    if (!python) return ::testing::AssertionFailure() << "no python3 found to run validate_stix.py";
    QTemporaryDir dir;
    const QString path = dir.path() + "/bundle.json";
    std::ofstream(path.toStdString(), std::ios::binary) << bundle_text;
    const ScriptRun run = run_stix_validator(*python, path);
    if (run.exit_code == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "validate_stix.py (" << python->toStdString() << ", exit "
                                         << run.exit_code << "):\n"
                                         << run.output;
}

}  // namespace tz::test
