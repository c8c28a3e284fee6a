/* Opens the board, sends a setup, measures 10 readings and prints them.
 *
 *   cc measure.c $(pkg-config --cflags --libs qtx4720) -o measure
 *   ./measure [board-library]
 *
 * Without an argument the board library is found as the programs find it (libAtUsbHid.so);
 * LD_LIBRARY_PATH=.../atusbhid/sim ./measure uses the simulated board. */
#include <stdio.h>

#include <qtx4720.h>

static int print_reading(const qtx4720_reading *r, void *user)
{
    (void)user;
    printf("%04d  %6.3f s  X 0x%04x %7.3f pF  Y 0x%04x %7.3f pF\n", r->measure, r->elapsed_s, r->x_raw, r->x_pf,
           r->y_raw, r->y_pf);
    return 0; /* nonzero would stop the run */
}

int main(int argc, char **argv)
{
    qtx4720_board *board = NULL;
    if (qtx4720_open(argc > 1 ? argv[1] : NULL, NULL, &board) != QTX4720_OK) {
        fprintf(stderr, "measure: %s\n", qtx4720_error(NULL));
        return 1;
    }

    qtx4720_setup setup;
    qtx4720_setup_init(&setup);
    setup.x_mode = QTX4720_MODE_SE;
    setup.y_mode = QTX4720_MODE_DIFF;
    setup.auto_calibration = 1;
    if (qtx4720_send_setup(board, &setup) != QTX4720_OK) {
        fprintf(stderr, "measure: %s\n", qtx4720_error(board));
        qtx4720_close(board);
        return 1;
    }

    qtx4720_measure measure;
    qtx4720_measure_init(&measure);
    measure.count = 10;
    measure.store = 0; /* not recorded in the run store */
    qtx4720_run *run = NULL;
    const int result = qtx4720_run_measure(board, &measure, print_reading, NULL, &run);
    if (result != QTX4720_OK)
        fprintf(stderr, "measure: %s\n", qtx4720_error(board));
    if (run) {
        printf("%zu readings, %s\n", qtx4720_run_count(run), qtx4720_run_end(run));
        qtx4720_run_free(run);
    }
    qtx4720_close(board);
    return result == QTX4720_OK ? 0 : 1;
}
