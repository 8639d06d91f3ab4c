#pragma once

// A resource folder of stand-in tools in a temporary place, for what only a stand-in can show:
// the arguments a tool was given, a tool that hangs, is slow or is missing.

#include "support/scoped_env.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

namespace mirevale::testing {

class StubResources {
public:
    enum Contents {
        // The stubs of tests/fixtures/processing/stubs: each records its arguments, working
        // folder, standard input and JSHint configuration.
        RecordingStubs,
        // Links to the real scripts, some of which a test replaces.
        RealScripts,
        // Nothing but what the test writes.
        Empty,
    };
    enum Scope {
        // Made current through MIREVALE_RESOURCES for the object's lifetime.
        Current,
        // Left for the test to hand to what it starts.
        NotCurrent,
    };

    struct Call {
        QString program;
        QStringList arguments;
        QString workingDirectory;
        QByteArray standardInput;
        QByteArray configuration;
    };

    explicit StubResources(Contents contents = RecordingStubs, Scope scope = Current);

    QString folder() const { return m_folder.path(); }
    QString scripts() const { return m_folder.filePath(QStringLiteral("scripts")); }
    QString script(const QString &relative) const;
    // Writes an executable scripts/RELATIVE and gives its path; linked folders on the way
    // become real ones (holding links), so the real scripts are never touched.
    QString replace(const QString &relative, const QByteArray &contents) const;

    // What the recording stubs were called with, in the order of the calls.
    QList<Call> calls() const;
    void clearCalls() const;

private:
    QTemporaryDir m_folder;
    std::optional<ScopedEnvironment> m_current;
};

} // namespace mirevale::testing
