#pragma once
// Where a test finds the program folder (build/dist) and the sources; ctest
// gives both in the environment.
#include <QString>
#include <string>

namespace testsupport {

// ORVANE_DIST_DIR + "/" + name.
std::string DistPath(const std::string& name);
QString DistPath(const QString& name);
// ORVANE_SOURCE_DIR + "/" + relative.
std::string SourcePath(const std::string& relative);
QString SourcePath(const QString& relative);

} // namespace testsupport
