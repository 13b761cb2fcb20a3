/*
 * Program entry: hands the arguments to runApplication and returns its exit code.
 */
#include "ui/Application.h"

int main(int argc, char** argv)
{
    return velmora::ui::runApplication(argc, argv);
}
