// The virtual printer in the page: the printer data that LPT1 left on drive C:
// rendered by the same LaserJet as `--lpt1 png:` natively, each page handed to
// the page's script, which offers the pages as PNG files and one PDF. Glyphs
// come from the browser's fixed-pitch font, drawn in the printer's cell.
#pragma once

namespace pcbox::web {

// Renders the PCL in the file at `path` on Letter (a4 false) or A4 paper, its
// jobs ending at the `jobs` offsets of `jobEnds` (and the last at the file's end),
// as the native printer ends them; Module.pcbox.printedPage gets each page and
// Module.pcbox.printedJob each job's end. The number of pages, or -1 when the
// file cannot be read.
extern "C" int pcbox_print_pages(const char* path, int a4, const double* jobEnds, int jobs);

}  // namespace pcbox::web
