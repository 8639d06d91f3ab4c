/*
 * Carries a source map through successive tool runs. The constructor gives the tool a temporary
 * file for its map and, when m_chainMap holds a map from before, a second file with that map as
 * input. Once the tool has run, finish() reads the new map into m_chainMap for the next run and,
 * for choice 2, also has it written out.
 */
#pragma once

// Processor::RunMap, for the files that run tools with maps (processor.cpp and the processors).

#include "processing/output_writer.h"
#include "processing/processor.h"

#include "model/file_record.h"
#include "model/settings.h"
#include "model/tool_arguments.h"
#include "processing/tools/temporary_run_file.h"

#include <QFile>

#include <memory>

namespace mirevale::processing {

class Processor::RunMap {
public:
    // Fills in input's output and map files.
    RunMap(Processor &processor, const model::Profile &profile, model::ToolInput &input)
        : m_processor(processor)
        , m_choice(model::sourceMapChoice(profile))
    {
        input.output = processor.m_file.outputAbsolutePath();
        if (m_choice == 0 || input.output.isEmpty())
            return;
        const QString prefix =
            QStringLiteral("map-%1-").arg(processor.m_file.settings()->project().uuid());
        m_out = std::make_unique<tools::TemporaryRunFile>(prefix, QStringLiteral(".map"));
        // Writing nothing still creates the file, which gives it the path handed to the tool.
        if (!m_out->write(QByteArray()))
            return;
        input.mapFile = m_out->path();
        if (!processor.m_chainMap.isEmpty()) {
            m_in = std::make_unique<tools::TemporaryRunFile>(prefix, QStringLiteral(".map"));
            if (m_in->write(processor.m_chainMap))
                input.previousMap = m_in->path();
        }
    }

    std::optional<QString> finish()
    {
        if (!m_out || m_out->path().isNull())
            return std::nullopt;
        QFile made(m_out->path());
        const QByteArray map = made.open(QIODevice::ReadOnly) ? made.readAll() : QByteArray();
        // An unreadable map file counts as empty too; m_chainMap then keeps its earlier map.
        if (map.isEmpty())
            return std::nullopt;
        m_processor.m_chainMap = map;
        if (m_choice == 2)
            return OutputWriter::writeMap(m_processor.m_file, map);
        return std::nullopt;
    }

private:
    Processor &m_processor;
    int m_choice = 0;
    // Both files are removed with this object, so it must live until finish() has read the map.
    std::unique_ptr<tools::TemporaryRunFile> m_out;
    std::unique_ptr<tools::TemporaryRunFile> m_in;
};

} // namespace mirevale::processing
