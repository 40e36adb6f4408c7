// Scanning paper into one PDF: the tray of page pictures, pictures from the scanner (SANE) and
// from a phone, and the tray saved as a cleaned-up PDF.
#pragma once

#include "scan/scan_part.h"
#include "scan/tray/clean_page.h"
#include "scan/tray/paper.h"
#include "scan/tray/picture_open.h"
#include "scan/tray/sane_scan.h"
#include "scan/tray/scan_folder.h"
#include "scan/tray/scan_pdf.h"
#include "scan/tray/session.h"
