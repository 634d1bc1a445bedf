#pragma once
#include <QString>

// The directory of the program file with its trailing '/': the movies and the
// settings file are looked up there.
QString ExePath();
