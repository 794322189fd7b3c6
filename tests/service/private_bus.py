#!/usr/bin/python3
"""A private bus for tests, laid out like the system bus (private-bus.conf.in), with polkit
answered by python3-dbusmock and hushgated on it; each part is waited for until it can be reached.

Python tests import PrivateBus. Tests in other languages run this file:

  private_bus.py FOLDER [--activatable NAME]... [--allow ACTION]... [-- SERVICE [ARG]...]

It starts the bus with its socket, configuration and logs in FOLDER; NAME gets an activation file
(running /bin/false: nothing runs under it until a test starts it). With a SERVICE command (any
arguments, passed as given) the polkit stand-in runs, allowing each ACTION, and the command runs
until it owns the service's name. Then the bus's address is the one line on standard output; the
service's output goes to standard error. SIGTERM ends everything, as does the caller's end. When a
part cannot start, the reason is on standard error and the exit status is 1.
"""

import ctypes
import os
import signal
import subprocess
import sys
import time

import dbus

HERE = os.path.dirname(os.path.abspath(__file__))
CONFIG_TEMPLATE = os.path.join(HERE, 'private-bus.conf.in')
SYSTEM_BUS_POLICY = os.path.join(HERE, 'system-bus-policy.conf')
SERVICE_NAME = 'app.hushgate.Blocker1'
POLKIT_NAME = 'org.freedesktop.PolicyKit1'


def end_with_parent():
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


class StartError(Exception):
    pass


class PrivateBus:
    """The bus in folder; polkit's stand-in when allow is a list (the actions it allows)."""

    def __init__(self, folder, activatable=(), allow=None):
        self.folder = folder
        self.socket = os.path.join(folder, 'bus')
        self.address = 'unix:path=' + self.socket
        self.env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=self.address)
        self.processes = []
        self.connection = None
        self.polkit = None
        self.service = None
        try:
            self._start_bus(activatable)
            if allow is not None:
                self._start_polkit(allow)
        except BaseException:
            self.close()
            raise

    def _start_bus(self, activatable):
        services = os.path.join(self.folder, 'services')
        os.makedirs(services, exist_ok=True)
        for name in activatable:
            with open(os.path.join(services, name + '.service'), 'w') as f:
                f.write('[D-BUS Service]\nName=%s\nExec=/bin/false\nUser=root\n' % name)
        config = os.path.join(self.folder, 'bus.conf')
        with open(CONFIG_TEMPLATE) as template, open(config, 'w') as f:
            f.write(template.read().format(socket=self.socket, services=services,
                                           policy=SYSTEM_BUS_POLICY))
        # The daemon complains that it cannot raise its file limit as a test: to its log.
        bus = self.start(['dbus-daemon', '--nofork', '--nopidfile', '--config-file=' + config],
                         log='bus.log')
        # The socket file is there from the daemon's bind, a moment before it listens: the bus
        # is up once a connection is taken.
        self.wait_for(self._connect, bus, 'the bus')

    def _connect(self):
        try:
            self.connection = dbus.bus.BusConnection(self.address)
        except dbus.exceptions.DBusException:
            return False
        return True

    def _start_polkit(self, allow):
        process = self.start(['/usr/bin/python3', '-m', 'dbusmock', '--system', '--template',
                              'polkitd'], log='polkit.log')
        self.wait_for(lambda: self.connection.name_has_owner(POLKIT_NAME), process, 'polkit')
        self.polkit = dbus.Interface(
            self.connection.get_object(POLKIT_NAME, '/org/freedesktop/PolicyKit1/Authority'),
            'org.freedesktop.DBus.Mock')
        self.allow(allow)

    def allow(self, actions):
        """The polkit actions granted from now on; any other is refused."""
        self.polkit.SetAllowed(list(actions))

    def start(self, argv, log=None, **kwargs):
        """A program on the bus that ends with the caller, even when a time-out kills that; its
        output to log in the folder, or as given."""
        if log is not None:
            kwargs['stdout'] = open(os.path.join(self.folder, log), 'ab')
            kwargs['stderr'] = subprocess.STDOUT
        kwargs.setdefault('stdout', subprocess.DEVNULL)
        process = subprocess.Popen(argv, env=kwargs.pop('env', self.env),
                                   preexec_fn=end_with_parent, **kwargs)
        if log is not None:
            kwargs['stdout'].close()
        self.processes.append(process)
        return process

    def start_service(self, argv, **kwargs):
        """The service's command, waited for until it owns its name."""
        self.service = self.start(argv, **kwargs)
        self.wait_for(lambda: self.connection.name_has_owner(SERVICE_NAME), self.service,
                      'the service')
        return self.service

    def stop_service(self):
        """Ends the service as its unit does; its exit status."""
        self.service.send_signal(signal.SIGTERM)
        status = self.service.wait(10)
        self.wait_for(lambda: not self.connection.name_has_owner(SERVICE_NAME), None,
                      'the service to release its name')
        return status

    def wait_for(self, condition, process, what, seconds=15):
        deadline = time.monotonic() + seconds
        while not condition():
            if process is not None and process.poll() is not None:
                raise StartError('%s ended with status %d' % (what, process.returncode))
            if time.monotonic() > deadline:
                raise StartError('gave up waiting for ' + what)
            time.sleep(0.05)

    def close(self):
        if self.connection is not None:
            self.connection.close()
        for process in reversed(self.processes):
            if process.poll() is None:
                process.kill()
            process.wait()


def main(args):
    if not args or args[0].startswith('-'):
        sys.exit(__doc__)
    folder, args = args[0], args[1:]
    activatable, allow, service = [], [], None
    while args:
        option, args = args[0], args[1:]
        if option == '--':
            service = args
            break
        if option not in ('--activatable', '--allow') or not args:
            sys.exit('private_bus.py: unknown option or missing value: ' + option)
        (activatable if option == '--activatable' else allow).append(args[0])
        args = args[1:]

    end_with_parent()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    bus = None
    try:
        bus = PrivateBus(folder, activatable, allow if service or allow else None)
        if service:
            bus.start_service(service, stdout=sys.stderr)
        print(bus.address, flush=True)
        if service:
            status = bus.service.wait()
            print('private_bus.py: the service ended with status %d' % status, file=sys.stderr)
        while True:
            signal.pause()
    except StartError as error:
        print('private_bus.py: %s (logs in %s)' % (error, folder), file=sys.stderr)
        sys.exit(1)
    finally:
        if bus is not None:
            bus.close()


if __name__ == '__main__':
    main(sys.argv[1:])
