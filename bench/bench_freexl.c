/* FreeXL alone, as a whole process: opens a workbook and reads every cell of every sheet, then
 * prints the number of cells that hold a value. The peer of `pellix-print count`. */
#include <freexl.h>
#include <stdio.h>

int main(int argc, char** argv) {
    const void* handle = NULL;
    unsigned int sheets = 0;
    unsigned long long cells = 0;
    if (argc != 2) {
        fprintf(stderr, "usage: bench_freexl WORKBOOK\n");
        return 2;
    }
    if (freexl_open(argv[1], &handle) != FREEXL_OK) {
        fprintf(stderr, "bench_freexl: cannot open %s\n", argv[1]);
        return 1;
    }
    freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheets);
    for (unsigned short s = 0; s < sheets; ++s) {
        unsigned int rows = 0;
        unsigned short cols = 0;
        freexl_select_active_worksheet(handle, s);
        freexl_worksheet_dimensions(handle, &rows, &cols);
        for (unsigned int r = 0; r < rows; ++r)
            for (unsigned short c = 0; c < cols; ++c) {
                FreeXL_CellValue v;
                if (freexl_get_cell_value(handle, r, c, &v) == FREEXL_OK &&
                    v.type != FREEXL_CELL_NULL)
                    ++cells;
            }
    }
    freexl_close(handle);
    printf("%llu\n", cells);
    return 0;
}
