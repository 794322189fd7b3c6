#!/usr/bin/python3
"""hushgated, run as in its tests (private bus, mock polkit, its own hosts file and state):

  exec to end   from the moment a blocked program is started to its end, median over 20 starts,
                with the kernel's process-start reports against the periodic pass alone (the
                floor the reports improve on), measured in the same run; and a renamed copy of
                the program, known by its identity (the headers of its file read at each start)
  idle cost     wake-ups and CPU time of the service over 60 s with lists stored and nothing
                changing: programs blocked now (reports on, as installed; and the pass alone),
                and only later windows stored

  bench/service-enforcement.py [BUILD_DIR]   (as root; default build)
"""

import os
import random
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests', 'service'))
import service_test  # noqa: E402  the tests' bus, polkit and service

STARTS = 20
IDLE_SECONDS = 60


class Service(service_test.Fixture):
    """One service on its private bus for the length of a measurement."""

    def __init__(self, flags):
        super().__init__('runTest')
        self.extra_flags = flags

    def runTest(self):
        pass

    def __enter__(self):
        self.setUp()
        return self

    def __exit__(self, *_):
        self.tearDown()
        self.doCleanups()

    def block_program(self, window):
        self.program = os.path.join(self.dir, 'focus-thief')
        subprocess.run(['cp', '/bin/sleep', self.program], check=True)
        os.chmod(self.program, 0o755)
        # The service finds the blocked program on its PATH, as it finds an installed one.
        self.stop_service()
        self.env['PATH'] = self.dir + ':' + self.env['PATH']
        self.start_service()
        self.assertIn('ok', self.set_software(service_test.USER_A, [['focus-thief', *window]]))

    def rename_program(self):
        """Starts from here on run a copy of the blocked program under a name of its own."""
        self.program = os.path.join(self.dir, 'renamed-thief')
        subprocess.run(['cp', '/bin/sleep', self.program], check=True)

    def exec_to_end(self, spread):
        """Seconds from the exec of the blocked program to its end, both seen from inside its PID
        namespace (so the namespace's own teardown is not counted). Starts are spread at random
        over the pass interval, so the pass alone is not always met just after it ran."""
        time.sleep(random.uniform(0, spread))
        stamps = [os.path.join(self.dir, name) for name in ('exec-time', 'end-time')]
        for stamp in stamps:
            open(stamp, 'w').close()
            os.chown(stamp, service_test.USER_A, -1)
        launcher = ('import os, sys, time\n'
                    'def stamp(path): open(path, "w").write(str(time.monotonic_ns()))\n'
                    'child = os.fork()\n'
                    'if child == 0:\n'
                    '    stamp(sys.argv[1])\n'
                    '    os.execv(sys.argv[3], [sys.argv[3], "300"])\n'
                    'os.waitpid(child, 0)\n'
                    'stamp(sys.argv[2])\n')
        process = subprocess.Popen(
            service_test.in_namespace_as(service_test.USER_A, [
                '/usr/bin/python3', '-c', launcher, *stamps, self.program]),
            stderr=subprocess.DEVNULL)
        try:
            process.wait(30)
        except subprocess.TimeoutExpired:
            service_test.end_namespace(process)
            process.wait()
            raise RuntimeError('the blocked program was not ended')
        started, ended = (int(open(stamp).read()) for stamp in stamps)
        return (ended - started) / 1e9

    def idle_cost(self, seconds):
        """Wake-ups (context switches) and CPU seconds of the service over the period, and the
        processes the whole machine started meanwhile (each program start is a report)."""
        def sample():
            switches = 0
            with open('/proc/%d/status' % self.service.pid) as f:
                for line in f:
                    if line.startswith(('voluntary_ctxt_switches', 'nonvoluntary_ctxt_switches')):
                        switches += int(line.split()[1])
            with open('/proc/%d/schedstat' % self.service.pid) as f:
                cpu = int(f.read().split()[0]) / 1e9
            with open('/proc/stat') as f:
                forks = next(int(line.split()[1]) for line in f if line.startswith('processes '))
            return switches, cpu, forks

        time.sleep(2)  # the start-up and the first pass are not idle
        before = sample()
        time.sleep(seconds)
        return [after - then for after, then in zip(sample(), before)]


def latency(flags, spread, renamed=False):
    with Service(flags) as service:
        service.block_program(service_test.active_window())
        if renamed:
            service.rename_program()
        return [service.exec_to_end(spread) for _ in range(STARTS)]


def idle(flags, window):
    with Service(flags) as service:
        service.block_program(window)
        start, end = window
        service.assertIn('ok', service.set_websites(service_test.USER_A, [
            ['site%d.example' % i, start, end] for i in range(50)]))
        return service.idle_cost(IDLE_SECONDS)


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else 'build')
    os.environ['HUSHGATED'] = os.path.join(build, 'hushgated')

    # The pass alone runs every 2 s.
    reports = latency([], 2.0)
    renamed = latency([], 2.0, renamed=True)
    passes = latency(['--no-process-starts'], 2.0)
    print('exec to end, median of %d starts' % STARTS)
    print('  process-start reports  %8.1f ms  (max %.1f ms)' %
          (statistics.median(reports) * 1e3, max(reports) * 1e3))
    print('  renamed copy           %8.1f ms  (max %.1f ms)' %
          (statistics.median(renamed) * 1e3, max(renamed) * 1e3))
    print('  periodic pass alone    %8.1f ms  (max %.1f ms)' %
          (statistics.median(passes) * 1e3, max(passes) * 1e3))
    print('  ratio                  %8.3f' % (statistics.median(reports) / statistics.median(passes)))

    print('idle over %d s, 50 websites and 1 program stored' % IDLE_SECONDS)
    for label, flags, window in (
            ('blocked now, reports on', [], service_test.active_window()),
            ('blocked now, pass alone', ['--no-process-starts'], service_test.active_window()),
            ('later windows only', [], service_test.inactive_window())):
        wakeups, cpu, forks = idle(flags, window)
        print('  %-24s %5d wake-ups/min  %8.4f s CPU  (%.5f %% of a core)  %6d processes started '
              'on the machine meanwhile' %
              (label, wakeups * 60 / IDLE_SECONDS, cpu, cpu / IDLE_SECONDS * 100, forks))


if __name__ == '__main__':
    main()
