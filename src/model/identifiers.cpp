/*
 * Answers questions about file types and processors from the registry's tables, so that a kind
 * added there is known here without a second list. It also decides by text alone, without touching
 * the disk, whether a relative path names something inside the project.
 */
#include "model/identifiers.h"

#include "model/processor_registry.h"

namespace mirevale::model {

const QStringList &profileProcessors()
{
    // Built at the first call, in registry order, and kept, so the returned reference stays valid.
    static const QStringList processors = [] {
        QStringList ids;
        for (const ProcessorKind &kind : processorKinds()) {
            if (kind.hasProfiles())
                ids.append(kind.id);
        }
        return ids;
    }();
    return processors;
}

const QStringList &fileTypes()
{
    static const QStringList types = [] {
        QStringList ids;
        for (const FileKind &kind : fileKinds())
            ids.append(kind.id);
        return ids;
    }();
    return types;
}

namespace {

bool isOfCategory(const QString &fileType, FileCategory category)
{
    // An unknown type has no kind and so belongs to no category.
    const FileKind *kind = fileKind(fileType);
    return kind && kind->category == category;
}

} // namespace

bool isStylesheetType(const QString &fileType)
{
    return isOfCategory(fileType, FileCategory::Stylesheets);
}

bool isScriptType(const QString &fileType)
{
    return isOfCategory(fileType, FileCategory::Scripts);
}

bool isTemplateType(const QString &fileType)
{
    return isOfCategory(fileType, FileCategory::Templates);
}

// True when the path ends below the root: "a/../b" passes with depth 1, while "a/.." ends at 0,
// the root itself, and fails. With requireClean, "a/../b" fails too.
bool isInsideProjectPath(const QString &relativePath, bool requireClean)
{
    // A NUL would cut the path short where the system takes it.
    if (relativePath.isEmpty() || relativePath.startsWith(QLatin1Char('/')) ||
        relativePath.contains(QChar(0)))
        return false;
    // Lexical, like QDir::cleanPath, but without building the cleaned string: this runs for
    // every key and path of a settings file.
    qsizetype depth = 0;
    bool clean = true;
    const QStringView path(relativePath);
    qsizetype start = 0;
    // The "<=" lets "a/" yield a last empty component, which marks it as not clean.
    while (start <= path.size()) {
        qsizetype end = path.indexOf(QLatin1Char('/'), start);
        if (end < 0)
            end = path.size();
        const QStringView component = path.mid(start, end - start);
        if (component.isEmpty() || component == QLatin1String(".")) {
            clean = false;
        } else if (component == QLatin1String("..")) {
            clean = false;
            // Checked at each step, since "../a/b" would end at depth 1 after leaving the root.
            if (--depth < 0)
                return false;
        } else {
            ++depth;
        }
        start = end + 1;
    }
    if (requireClean && !clean)
        return false;
    return depth > 0;
}

} // namespace mirevale::model
