// VelmoraDesk: the reception desk of the clinic.

#include "Desk.h"

int main(int argc, char **argv)
{
    return Desk::run(argc, argv);
}
