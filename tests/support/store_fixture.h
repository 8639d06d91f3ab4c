#pragma once

// A real store in a temporary folder, installed as the application's main context, with
// project records for the test's folders.

#include "model/project.h"
#include "processing/notifier.h"
#include "processing/processor.h"
#include "store/log.h"
#include "store/managed_object_context.h"
#include "store/project_record.h"
#include "support/temporary_store.h"

#include <QThreadPool>

namespace mirevale::testing {

class TestStore {
public:
    TestStore()
    {
        if (!m_store.open())
            qFatal("cannot open the test store");
        m_context = &m_store.context();
        store::ManagedObjectContext::setMainContext(m_context);
    }
    ~TestStore()
    {
        QThreadPool::globalInstance()->waitForDone();
        store::ManagedObjectContext::setMainContext(nullptr);
    }

    store::ManagedObjectContext &context() { return *m_context; }

    // A stored record for the project, so that runs keep their log records.
    void add(model::Project &project)
    {
        auto *record = m_context->insertNewObject<store::Project>();
        record->setUuid(project.uuid());
        record->setName(project.name());
        record->setBookmark(project.bookmark());
        m_context->save();
    }

    // The project's log records as (path, processor, severity) lines, sorted.
    QStringList logs(const model::Project &project)
    {
        QStringList lines;
        store::Project *record = store::Project::withUuid(*m_context, project.uuid());
        if (!record)
            return lines;
        for (store::Log *log : store::Log::logsForProject(*m_context, record))
            lines.append(QStringLiteral("%1 %2 %3")
                             .arg(log->path(), log->processor())
                             .arg(log->severity().value_or(-1)));
        lines.sort();
        return lines;
    }

    processing::ProcessingEnvironment environment()
    {
        processing::ProcessingEnvironment environment;
        environment.mainContext = m_context;
        environment.notifier = &m_notifier;
        return environment;
    }

private:
    TemporaryStore m_store;
    store::ManagedObjectContext *m_context = nullptr;
    processing::SilentNotifier m_notifier;
};

} // namespace mirevale::testing
