/* Objects of odd sizes, linked before the images in each of their sections: every image must
 * still start at a multiple of its alignment. */
__attribute__((section(".qspi_img"))) const unsigned char qspi_label[3] = {'Q', 'S', 'P'};
const unsigned char flash_label[5] = {'F', 'L', 'A', 'S', 'H'};
__attribute__((section(".ram_img"))) unsigned char ram_label[7] = {'R', 'A', 'M'};
