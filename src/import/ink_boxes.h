// Character boxes from the page image, for the import.
#pragma once

#include <string>

#include "pagestruct/import.h"

namespace pagestruct::import {

// Gives each line of page the ink boxes of its characters where the ink
// cuts into as many characters as the line has. False with a message when
// the image cannot be read or does not match the page.
bool ApplyInkBoxes(const std::string& imagePath, PageInput& page, ImportStats& stats, std::string& error);

}  // namespace pagestruct::import
