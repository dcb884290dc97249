// The project's STIX validator (tools/validate_stix.py): it must reject what
// the OASIS schemas and the bundle rules reject, under every interpreter the
// tests may run it with (Debian's jsonschema 4.10 resolves references one
// way, 4.18 and later another).
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/services/stix_validation.h"

namespace tz::test {
namespace {

using nlohmann::ordered_json;

// These identifiers are constants because the relationship below refers to the same objects; its
// references must resolve inside the bundle.
const char* const IDENTITY_ID = "identity--0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
const char* const DOMAIN_ID = "domain-name--1b2c3d4e-5f60-4718-8293-a4b5c6d7e8f9";
const char* const ADDRESS_ID = "ipv4-addr--2c3d4e5f-6071-4829-93a4-b5c6d7e8f90a";
// Used for both created and modified, so the valid bundle also shows that equal times are
// accepted. The failing case moves modified back to 2025-12-31.
const char* const TIME = "2026-01-02T03:04:05.000Z";

// Returns a new bundle on each call, so one case's change cannot reach the next. A brace list made
// up of string-keyed pairs becomes a JSON object, while the list of such objects becomes an array.
ordered_json valid_bundle() {
    return {
        {"type", "bundle"},
        {"id", "bundle--6f2d3c3a-1d5e-4b8e-9a51-0c2f3e4d5a6b"},
        {"objects",
         {
             {{"type", "identity"}, {"spec_version", "2.1"}, {"id", IDENTITY_ID}, {"created", TIME},
              {"modified", TIME}, {"name", "Analyst"}, {"identity_class", "system"}},
             {{"type", "domain-name"}, {"spec_version", "2.1"}, {"id", DOMAIN_ID}, {"value", "example.com"}},
             {{"type", "ipv4-addr"}, {"spec_version", "2.1"}, {"id", ADDRESS_ID}, {"value", "192.0.2.7"}},
             {{"type", "url"},
              {"spec_version", "2.1"},
              {"id", "url--3d4e5f60-7182-4930-a4b5-c6d7e8f90a1b"},
              {"value", "https://example.com/a?b=c%20d#e"}},
             {{"type", "relationship"},
              {"spec_version", "2.1"},
              {"id", "relationship--4e5f6071-8293-4a41-b5c6-d7e8f90a1b2c"},
              {"created", TIME},
              {"modified", TIME},
              {"created_by_ref", IDENTITY_ID},
              {"relationship_type", "resolves-to"},
              {"source_ref", DOMAIN_ID},
              {"target_ref", ADDRESS_ID}},
         }},
    };
}

// Returns a reference into the bundle, so that assigning through it changes the bundle itself. It
// finds the first object of the type, and throws if there is none, so a mistyped name in a case
// cannot pass unnoticed.
ordered_json& object(ordered_json& bundle, const char* type) {
    for (ordered_json& o : bundle["objects"]) {
        if (o["type"] == type) return o;
    }
    throw std::logic_error(std::string("no ") + type);
}

struct Case {
    const char* name;
    // Gets a reference and edits in place; an empty body leaves the bundle valid.
    std::function<void(ordered_json&)> change;  // applied to a valid bundle
    int exit_code;
    // Not looked at when exit_code is 0, so the valid cases leave it empty.
    const char* reported;  // a part of the report, for an invalid bundle
};

// Interpreters that have jsonschema: Debian's and the one on PATH, when they differ.
std::vector<QString> interpreters() {
    QStringList candidates;
    if (const auto python = project_python()) candidates << *python;
    const QString on_path = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (!on_path.isEmpty()) candidates << on_path;
    // Compares path strings, so two different paths that lead to the same interpreter both stay
    // and are both tested.
    candidates.removeDuplicates();
    std::vector<QString> usable;
    for (const QString& python : candidates) {
        QProcess probe;
        // Importing the module is the real test of usability: an interpreter that is missing,
        // hangs for 30 seconds or lacks jsonschema is left out.
        probe.start(python, {"-c", "import jsonschema"});
        if (probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
            usable.push_back(python);
    }
    return usable;
}

TEST(StixValidator, RejectsWhatTheSchemasAndBundleRulesReject) {
    // An invalid case departs from the valid bundle in one respect, so the reported text can be
    // tied to that change. The label of 64 letters, for example, is one octet over the limit of
    // 63.
    const Case cases[] = {
        {"valid bundle", [](ordered_json&) {}, 0, ""},
        {"internationalised domain", [](ordered_json& b) { object(b, "domain-name")["value"] = "bücher.example"; },
         0, ""},
        {"custom object type", [](ordered_json& b) {
             // A type without a schema is accepted here because of its "x-" prefix; the last case
             // shows that "made-up", without the prefix, is refused.
             b["objects"].push_back({{"type", "x-talvek-note"},
                                     {"spec_version", "2.1"},
                                     {"id", "x-talvek-note--5f607182-93a4-4b52-86d7-e8f90a1b2c3d"}});
         },
         0, ""},
        {"blank in a domain name", [](ordered_json& b) { object(b, "domain-name")["value"] = "exa mple.com"; }, 1,
         "is not a 'idn-hostname'"},
        {"doubled hyphens in third and fourth place",
         [](ordered_json& b) { object(b, "domain-name")["value"] = "ab--cd.example"; }, 1, "is not a 'idn-hostname'"},
        {"A-label that is not Punycode", [](ordered_json& b) { object(b, "domain-name")["value"] = "xn--zz.example"; },
         1, "is not a 'idn-hostname'"},
        {"domain label over 63 octets",
         [](ordered_json& b) { object(b, "domain-name")["value"] = std::string(64, 'a') + ".example"; }, 1,
         "is not a 'idn-hostname'"},
        {"blank in a URL", [](ordered_json& b) { object(b, "url")["value"] = "https://example.com/a b"; }, 1,
         "is not a 'uri'"},
        {"URL without scheme", [](ordered_json& b) { object(b, "url")["value"] = "example.com/path"; }, 1,
         "is not a 'uri'"},
        {"identity without name", [](ordered_json& b) { object(b, "identity").erase("name"); }, 1,
         "'name' is a required property"},
        {"reference outside the bundle",
         [](ordered_json& b) {
             // The identifier is well formed and has the right type prefix, so only the check for
             // membership in the bundle can reject it.
             object(b, "relationship")["target_ref"] = "ipv4-addr--99999999-6071-4829-93a4-b5c6d7e8f90a";
         },
         1, "target_ref ipv4-addr--99999999-6071-4829-93a4-b5c6d7e8f90a is not in the bundle"},
        {"modified before created",
         [](ordered_json& b) { object(b, "relationship")["modified"] = "2025-12-31T00:00:00.000Z"; }, 1,
         "modified is before created"},
        {"unknown type", [](ordered_json& b) { b["objects"].push_back({{"type", "made-up"}, {"id", "made-up--1"}}); },
         1, "no STIX 2.1 schema for type 'made-up'"},
    };
    const std::vector<QString> pythons = interpreters();
    // With no interpreter the loops would not run and the test would pass without having checked
    // anything.
    ASSERT_FALSE(pythons.empty()) << "no python3 with jsonschema (Debian: python3-jsonschema)";
    QTemporaryDir dir;
    for (const QString& python : pythons) {
        for (const Case& c : cases) {
            SCOPED_TRACE(python.toStdString() + ": " + c.name);
            ordered_json bundle = valid_bundle();
            c.change(bundle);
            const QString path = dir.filePath("bundle.json");
            // The stream is a temporary, so the file is flushed and closed at the end of this
            // statement, before the validator opens it. The cases share one path, and the old
            // content is discarded.
            std::ofstream(path.toStdString(), std::ios::binary | std::ios::trunc) << bundle.dump(2);
            const ScriptRun run = run_stix_validator(python, path);
            EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
            if (c.exit_code != 0) {
                EXPECT_NE(run.output.find(c.reported), std::string::npos) << run.output;
            }
        }
    }
}

TEST(StixValidator, UnreadableBundleIsAProblem) {
    // One interpreter is enough here. The ASSERT has to come before the optional is dereferenced.
    const auto python = project_python();
    ASSERT_TRUE(python);
    QTemporaryDir dir;
    const QString path = dir.filePath("broken.json");
    // The object breaks off after a comma, so the text cannot be parsed as JSON at all.
    std::ofstream(path.toStdString(), std::ios::binary) << "{\"type\": \"bundle\",";
    const ScriptRun run = run_stix_validator(*python, path);
    EXPECT_EQ(run.exit_code, 1);
    // Python also exits with 1 on an uncaught exception, so the message is what shows that the
    // validator handled the problem itself.
    EXPECT_NE(run.output.find("not readable JSON"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace tz::test
