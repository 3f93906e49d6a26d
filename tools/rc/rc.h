// The resource compiler: text sources (see tools/rc/README.md) to a resource map image.
#pragma once
#include "platform/resources.h"

#include <string>

// Compiles one source text into image (appending); false with "FILE:LINE: message"
// lines added to *errors.  basedir resolves relative paths of png and file.
bool rccompiletext(const std::string& text, const std::string& filename, const std::string& basedir,
                   ResourceMapImage* image, std::string* errors);
// Reads and compiles one source file.
bool rccompilefile(const std::string& path, ResourceMapImage* image, std::string* errors);
// A readable listing of a resource file: a line per resource.
std::string rclisting(const ResourceMapImage& image);
