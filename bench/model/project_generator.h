#pragma once

#include <QString>

// Lays out a large web project: a dependency tree of scripts, stylesheets with partials, and
// assets. Returns the number of files written.
struct ProjectShape {
    int packages = 2500;     // node_modules/pkgN and pkgN/lib, 10 scripts in each
    int styleFolders = 500;  // one main stylesheet and three partials in each
    int assetFolders = 4452; // the other files, up to 100,000 in all
};

int generateProject(const QString &root, const ProjectShape &shape = {});
