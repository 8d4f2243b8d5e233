// Runs the simulator's part tests and its end-to-end tests in one executable.

#include <QCoreApplication>

int runSimPartTests(int argc, char **argv);
int runSimProcessTests(int argc, char **argv);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int parts = runSimPartTests(argc, argv);
    const int process = runSimProcessTests(argc, argv);
    return parts != 0 ? parts : process;
}
