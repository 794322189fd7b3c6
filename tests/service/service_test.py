#!/usr/bin/python3
"""hushgated on a private bus laid out like the system bus, polkit answered by python3-dbusmock,
a hosts file and a state folder of its own. Callers of other users run through setpriv; the
programs a test blocks run in PID namespaces of their own."""

import json
import os
import pwd
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

import dbus

from private_bus import PrivateBus

BUS_NAME = 'app.hushgate.Blocker1'
OBJECT = '/app/hushgate/Blocker1'
INTERFACE = 'app.hushgate.Blocker1'
ACTION = 'app.hushgate.blocker.change-own-lists'
NOT_AUTHORIZED = 'app.hushgate.Blocker1.Error.NotAuthorized'
INVALID_LIST = 'app.hushgate.Blocker1.Error.InvalidList'
# The bus turns away a user it cannot look up, so the callers are two users every system has.
USER_A = pwd.getpwnam('nobody').pw_uid
USER_B = pwd.getpwnam('daemon').pw_uid

BASE_HOSTS = '127.0.0.1 localhost\n::1 localhost\n'

# The windows are read in the system's time zone, by the service and by these tests alike.
os.environ.pop('TZ', None)
time.tzset()


def clock_face(minutes_from_now, zone_seconds=None):
    """The "HH:MM" a clock shows that many minutes from now, in the system's time zone or at the
    offset from UTC given."""
    now = time.time() + minutes_from_now * 60
    if zone_seconds is None:
        return time.strftime('%H:%M', time.localtime(now))
    return time.strftime('%H:%M', time.gmtime(now + zone_seconds))


def active_window():
    return clock_face(-60), clock_face(120)


def inactive_window():
    return clock_face(180), clock_face(240)


def section_names(hosts):
    names, inside = set(), False
    for line in hosts.splitlines():
        if line == '# hushgate-start':
            inside = True
        elif line == '# hushgate-end':
            inside = False
        elif inside and line.split():
            names.add(line.split()[1])
    return names


def plain(value):
    if isinstance(value, (list, tuple, dbus.Array, dbus.Struct)):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.Int64, int)):
        return int(value)
    return str(value)


def call_as_client(method, args, signature):
    """Client mode: one call on the bus named by the environment, its outcome as JSON."""
    bus = dbus.SystemBus()
    blocker = dbus.Interface(bus.get_object(BUS_NAME, OBJECT), INTERFACE)
    try:
        reply = getattr(blocker, method)(*args, signature=signature, timeout=120)
        print(json.dumps({'ok': plain(reply) if reply is not None else None,
                          'sender': bus.get_unique_name()}))
    except dbus.DBusException as error:
        print(json.dumps({'error': error.get_dbus_name(), 'message': error.get_dbus_message()}))


def as_user(uid, argv):
    if uid == 0:
        return argv
    return ['setpriv', '--reuid=%d' % uid, '--regid=%d' % uid, '--clear-groups'] + argv


def in_namespace_as(uid, argv):
    """The command run as the user in a PID namespace of its own."""
    return (['unshare', '--pid', '--fork', '--kill-child', '--mount-proc', 'setpriv',
             '--reuid=%d' % uid, '--regid=%d' % uid, '--clear-groups'] + argv)


def loader_of(program):
    """The loader a 64-bit little-endian program asks for (its PT_INTERP segment)."""
    with open(program, 'rb') as f:
        data = f.read(1 << 16)
    header_at, = struct.unpack_from('<Q', data, 32)
    header_size, headers = struct.unpack_from('<HH', data, 54)
    for i in range(headers):
        kind, _, offset, _, _, size = struct.unpack_from('<IIQQQQ', data, header_at + i * header_size)
        if kind == 3:
            return data[offset:offset + size].rstrip(b'\0').decode()
    raise AssertionError(program + ' asks for no loader')


def end_namespace(process):
    """Ends the program in the namespace started by the process. The program changed its user,
    which cancels the signal it was to get when the namespace's parent ends."""
    try:
        with open('/proc/%d/task/%d/children' % (process.pid, process.pid)) as f:
            for child in f.read().split():
                os.kill(int(child), signal.SIGKILL)
    except (FileNotFoundError, ProcessLookupError):
        pass


class Fixture(unittest.TestCase):
    extra_flags = []
    # The service in a mount namespace of its own whose /etc is a copy the test may change.
    own_etc = False
    # The service in network, PID and mount namespaces of its own, ending connections there.
    own_network = False

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='hushgated-test-')
        # Callers of other users reach the bus socket and the test program through it.
        os.chmod(self.dir, 0o755)
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.hosts = os.path.join(self.dir, 'hosts')
        with open(self.hosts, 'w') as f:
            f.write(BASE_HOSTS)
        self.state = os.path.join(self.dir, 'state')
        # The browsers' policy places, none of them the system's.
        self.chromium_policies = os.path.join(self.dir, 'chromium', 'managed')
        os.makedirs(os.path.join(self.dir, 'firefox', 'distribution'))
        self.firefox_policies = os.path.join(self.dir, 'firefox', 'distribution', 'policies.json')
        self.private_bus = PrivateBus(self.dir, allow=[ACTION])
        self.addCleanup(self.private_bus.close)
        self.env = self.private_bus.env
        self.polkit_mock = self.private_bus.polkit
        self.start_service()

    def wait_for(self, condition, what, seconds=15):
        deadline = time.monotonic() + seconds
        while not condition():
            if time.monotonic() > deadline:
                self.fail('gave up waiting for ' + what)
            time.sleep(0.05)

    def start_service(self):
        argv = [os.environ['HUSHGATED'], '--state-dir=' + self.state, '--hosts-file=' + self.hosts,
                '--chromium-policy-dir=' + self.chromium_policies,
                '--chrome-policy-dir=' + os.path.join(self.dir, 'chrome'),
                '--firefox-policy-file=' + self.firefox_policies] + self.extra_flags
        if self.own_etc:
            self.etc = os.path.join(self.dir, 'etc')
            if not os.path.exists(self.etc):
                subprocess.run(['cp', '-a', '/etc', self.etc], check=True)
                self.set_zone('Etc/UTC')
            argv = ['unshare', '--mount', '--', 'sh', '-c', 'mount --bind "$0" /etc && exec "$@"',
                    self.etc] + argv
        if self.own_network:
            argv = ['unshare', '--net', '--pid', '--fork', '--kill-child', '--mount-proc', '--',
                    *argv, '--end-connections']
        self.service = self.private_bus.start_service(argv)

    def set_zone(self, name):
        """The system's time zone changed as the system does it: a new /etc/localtime link."""
        link = os.path.join(self.etc, 'localtime')
        os.symlink('/usr/share/zoneinfo/' + name, link + '.new')
        os.replace(link + '.new', link)

    def stop_service(self):
        self.assertEqual(self.private_bus.stop_service(), 0)

    def call(self, uid, method, *args, signature=None, tz=None):
        """The method called by a program of the user, in a process of its own."""
        return self.outcome(self.start_call(uid, method, *args, signature=signature, tz=tz))

    def start_call(self, uid, method, *args, signature=None, tz=None):
        """The call started; outcome() waits for its answer."""
        env = dict(self.env)
        if tz is not None:
            env['TZ'] = tz
        argv = ['/usr/bin/python3', os.path.abspath(__file__), 'call', method, signature or '']
        caller = subprocess.Popen(as_user(uid, argv), env=env, stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                  cwd='/')
        caller.stdin.write(json.dumps(args))
        caller.stdin.close()
        caller.stdin = None
        return caller

    def outcome(self, caller):
        stdout, stderr = caller.communicate(timeout=150)
        self.assertEqual(caller.returncode, 0, stderr)
        return json.loads(stdout)

    def set_websites(self, uid, websites, **kwargs):
        return self.call(uid, 'SetWebsites', websites, signature='a(sss)', **kwargs)

    def set_software(self, uid, programs, **kwargs):
        return self.call(uid, 'SetSoftware', programs, signature='a(sss)', **kwargs)

    def status(self, uid):
        return self.call(uid, 'GetStatus')['ok']

    def hosts_text(self):
        with open(self.hosts) as f:
            return f.read()

    def assertServiceRuns(self):
        self.assertIsNone(self.service.poll(), 'the service ended')
        self.assertIn('ok', self.call(USER_A, 'GetStatus'))


class ListsAndPolkit(Fixture):
    def test_each_caller_has_its_own_lists_and_the_hosts_section_holds_the_union(self):
        start, end = active_window()
        later = inactive_window()
        self.assertIn('ok', self.set_websites(USER_A, [['www.first.example', start, end]]))
        self.assertIn('ok', self.set_websites(USER_B, [['second.example', start, end],
                                                       ['third.example', *later]]))

        self.assertEqual(self.call(USER_A, 'GetWebsites')['ok'], [['first.example', start, end]])
        self.assertEqual(self.call(USER_B, 'GetWebsites')['ok'],
                         [['second.example', start, end], ['third.example', *later]])
        self.assertEqual(self.status(USER_A)[0], ['first.example'])
        self.assertEqual(self.status(USER_B)[0], ['second.example'])
        self.assertEqual(section_names(self.hosts_text()),
                         {'first.example', 'www.first.example',
                          'second.example', 'www.second.example'})
        self.assertTrue(self.hosts_text().startswith(BASE_HOSTS))
        self.assertGreater(self.status(USER_A)[2], 0)

        # A caller's empty list takes only its own names out.
        self.assertIn('ok', self.set_websites(USER_A, []))
        self.assertEqual(section_names(self.hosts_text()),
                         {'second.example', 'www.second.example'})

        stored = os.path.join(self.state, str(USER_B), 'blocked.json')
        self.assertEqual((os.stat(stored).st_uid, os.stat(stored).st_mode & 0o777), (0, 0o600))

    def test_browser_policies_stand_while_any_users_website_block_is_active(self):
        start, end = active_window()
        chromium = os.path.join(self.chromium_policies, 'hushgate-dns-over-https.json')
        self.assertFalse(os.path.exists(chromium))
        self.assertIn('ok', self.set_websites(USER_A, [['first.example', start, end]]))
        self.assertIn('ok', self.set_websites(USER_B, [['second.example', start, end]]))
        with open(self.firefox_policies) as f:
            self.assertEqual(json.load(f)['policies']['DNSOverHTTPS'],
                             {'Enabled': False, 'Locked': True})
        self.assertIn('ok', self.set_websites(USER_A, []))
        self.assertTrue(os.path.exists(chromium))
        self.assertIn('ok', self.set_websites(USER_B, [['second.example', *inactive_window()]]))
        self.assertFalse(os.path.exists(chromium))
        self.assertFalse(os.path.exists(self.firefox_policies))

    def test_polkit_is_asked_about_the_callers_bus_name_and_a_refusal_changes_nothing(self):
        start, end = active_window()
        self.assertIn('ok', self.set_software(USER_A, [['focus-thief', start, end]]))
        calls = [c for c in self.polkit_mock.GetCalls() if c[1] == 'CheckAuthorization']
        subject, action = calls[-1][2][0], calls[-1][2][1]
        self.assertEqual(str(subject[0]), 'system-bus-name')
        self.assertTrue(str(subject[1]['name']).startswith(':'))
        self.assertEqual(str(action), ACTION)

        self.polkit_mock.SetAllowed([])
        hosts_before = self.hosts_text()
        # The list of a caller polkit refuses is not even read: a name the service would refuse
        # gets the same answer.
        for method, name in (('SetWebsites', 'other.example'), ('SetSoftware', 'other'),
                             ('SetWebsites', 'bad name')):
            refused = self.call(USER_A, method, [[name, start, end]], signature='a(sss)')
            self.assertEqual(refused['error'], NOT_AUTHORIZED)
        self.assertEqual(self.call(USER_A, 'GetWebsites')['ok'], [])
        self.assertEqual(self.call(USER_A, 'GetSoftware')['ok'],
                         [['focus-thief.exe', start, end]])
        self.assertEqual(self.hosts_text(), hosts_before)
        self.assertFalse(os.path.exists(os.path.join(self.state, str(USER_A), 'blocked.json')))

    def test_polkit_may_prompt_only_a_caller_that_allows_it(self):
        for allow, flags in (('yes', 1), ('no', 0)):
            subprocess.run(as_user(USER_A, [
                'busctl', '--system', '--allow-interactive-authorization=' + allow, 'call',
                BUS_NAME, OBJECT, INTERFACE, 'SetWebsites', 'a(sss)', '0']),
                env=self.env, check=True, stdout=subprocess.DEVNULL)
            calls = [c for c in self.polkit_mock.GetCalls() if c[1] == 'CheckAuthorization']
            self.assertEqual(int(calls[-1][2][3]), flags, 'interactive authorization ' + allow)

    def test_the_list_sent_last_wins_whatever_order_polkit_answers_in(self):
        start, end = active_window()
        # Polkit holds its answer about the first list (as while it waits for a password) and
        # answers about the second at once.
        self.polkit_mock.SimulateHang(True)
        first = self.start_call(USER_A, 'SetWebsites', [['first.example', start, end]],
                                signature='a(sss)')
        self.wait_for(lambda: self.polkit_mock.HaveHangingCalls(), 'polkit to hold an answer')
        self.polkit_mock.SimulateHang(False)
        self.assertIn('ok', self.set_websites(USER_A, [['second.example', start, end]]))
        # Another user's list and the same user's other list do not count as newer.
        self.assertIn('ok', self.set_websites(USER_B, [['other.example', start, end]]))
        self.assertIn('ok', self.set_software(USER_A, [['focus-thief', start, end]]))
        self.polkit_mock.ReleaseHangingCalls()

        # The first list was replaced by the second as soon as that was sent: it succeeds and
        # changes nothing.
        self.assertIn('ok', self.outcome(first))
        self.assertEqual(self.call(USER_A, 'GetWebsites')['ok'], [['second.example', start, end]])
        self.assertEqual(self.status(USER_A)[0], ['second.example'])
        self.assertEqual(section_names(self.hosts_text()),
                         {'second.example', 'www.second.example',
                          'other.example', 'www.other.example'})

        # Answered in order, each list is taken.
        self.assertIn('ok', self.set_websites(USER_A, [['third.example', start, end]]))
        self.assertEqual(self.status(USER_A)[0], ['third.example'])

    def test_names_the_app_would_refuse_are_refused_with_its_sentence(self):
        start, end = active_window()
        long_label = 'a' * 64
        cases = [
            ('SetWebsites', ['two words.example', start, end],
             'invalid domain "two words.example": not a plain host name'),
            ('SetWebsites', ['line\nbreak.example', start, end],
             'invalid domain "line\\nbreak.example": not a plain host name'),
            ('SetWebsites', ['hash#tag.example', start, end],
             'invalid domain "hash#tag.example": not a plain host name'),
            ('SetWebsites', ['', start, end], 'invalid domain "": not a plain host name'),
            ('SetWebsites', ['fine.example', '25:00', end], 'invalid start time'),
            ('SetWebsites', ['www.localhost', start, end],
             'localhost cannot be blocked: the system or Hushgate needs it to keep working'),
            ('SetWebsites', [socket.gethostname(), start, end],
             socket.gethostname() + ' cannot be blocked: the system or Hushgate needs it to keep '
             'working'),
            ('SetWebsites', ['x.' * 127, start, end],
             'invalid domain: longer than the 253 characters a host name may have'),
            ('SetWebsites', [long_label + '.example', start, end],
             'invalid domain "%s.example": a part between dots is longer than 63 characters'
             % long_label),
            ('SetSoftware', ['p' * 252, start, end],
             'invalid program name: longer than the 255 characters a file name may have'),
            ('SetSoftware', ['/usr/bin/bash', start, end],
             'bash.exe cannot be blocked: Hushgate or the system needs it to keep running'),
            ('SetSoftware', ['hushgated', start, end],
             'hushgated.exe cannot be blocked: Hushgate or the system needs it to keep running'),
            ('SetSoftware', ['fine', start, start], 'end time must be different from start time'),
        ]
        self.assertIn('ok', self.set_websites(USER_A, [['kept.example', start, end]]))
        for method, entry, message in cases:
            with self.subTest(entry=entry):
                # A good entry before the bad one is not taken either.
                refused = self.call(USER_A, method, [['good.example', start, end], entry],
                                    signature='a(sss)')
                self.assertEqual(refused, {'error': INVALID_LIST, 'message': message})
        self.assertEqual(self.call(USER_A, 'GetWebsites')['ok'], [['kept.example', start, end]])
        self.assertEqual(self.call(USER_A, 'GetSoftware')['ok'], [])

    def test_the_callers_time_zone_changes_nothing(self):
        # A zone six and a half hours ahead of the system's: the window runs there, not here.
        ahead = time.localtime().tm_gmtoff + 6 * 3600 + 1800
        caller_zone = '<CALLER>-%02d:%02d' % (ahead // 3600 % 24, ahead % 3600 // 60)
        there = [clock_face(-30, ahead), clock_face(30, ahead)]
        here = list(active_window())
        self.assertIn('ok', self.set_websites(USER_A, [['there.example', *there],
                                                       ['here.example', *here]], tz=caller_zone))
        self.assertEqual(self.status(USER_A)[0], ['here.example'])
        self.assertEqual(self.call(USER_A, 'GetWebsites', tz=caller_zone)['ok'],
                         [['there.example', *there], ['here.example', *here]])


class TimeZone(Fixture):
    own_etc = True

    def test_a_new_system_time_zone_is_read_at_once(self):
        # A window running now twelve hours ahead of UTC, the zone the service starts in.
        ahead = 12 * 3600
        window = [clock_face(-60, ahead), clock_face(120, ahead)]
        self.assertIn('ok', self.set_websites(USER_A, [['abroad.example', *window]]))
        self.assertEqual(self.status(USER_A)[0], [])

        self.set_zone('Etc/GMT-12')
        self.wait_for(lambda: 'abroad.example' in section_names(self.hosts_text()),
                      'the window to be read in the new zone', seconds=5)
        self.assertEqual(self.status(USER_A)[0], ['abroad.example'])


class Programs(Fixture):
    def setUp(self):
        super().setUp()
        # A copy of sleep under a name no other program has, which other users may run.
        self.program = os.path.join(self.dir, 'focus-thief')
        shutil.copy('/bin/sleep', self.program)
        os.chmod(self.program, 0o755)
        self.namespaces = []

    def tearDown(self):
        for namespace in self.namespaces:
            end_namespace(namespace)
        super().tearDown()

    def run_program(self, uid, argv=None):
        argv = argv or [self.program, '300']
        self.namespaces.append(self.private_bus.start(in_namespace_as(uid, argv),
                                                      stderr=subprocess.DEVNULL))
        return self.namespaces[-1]

    def assertEnded(self, process):
        # It sleeps for minutes unless ended. (The namespace's unshare reports a program ended by
        # a signal as a plain failure, so its status says nothing more.)
        try:
            process.wait(15)
        except subprocess.TimeoutExpired:
            self.fail('the blocked program still runs')

    def test_a_blocked_program_ends_for_its_user_only(self):
        running_a, running_b = self.run_program(USER_A), self.run_program(USER_B)
        time.sleep(0.5)
        start, end = active_window()
        self.assertIn('ok', self.set_software(USER_A, [['focus-thief', start, end]]))
        self.assertEqual(self.status(USER_A)[1], ['focus-thief.exe'])
        self.assertEqual(self.status(USER_B)[1], [])
        self.assertEnded(running_a)
        # Started while blocked.
        self.assertEnded(self.run_program(USER_A))
        self.assertIsNone(running_b.poll())

    def test_a_renamed_copy_and_a_start_through_the_loader_are_the_blocked_program(self):
        # The service finds the blocked program on its PATH, as it finds an installed one.
        self.stop_service()
        self.env['PATH'] = self.dir + ':' + self.env['PATH']
        self.start_service()
        copy = os.path.join(self.dir, 'nap')
        shutil.copy(self.program, copy)
        bystander = os.path.join(self.dir, 'bystander')
        shutil.copy('/usr/bin/tail', bystander)
        start, end = active_window()
        self.assertIn('ok', self.set_software(USER_A, [['focus-thief', start, end]]))
        self.assertEnded(self.run_program(USER_A, [copy, '300']))
        self.assertEnded(self.run_program(USER_A, [loader_of(copy), copy, '300']))
        running = self.run_program(USER_A, [bystander, '-f', '/dev/null'])
        time.sleep(0.5)
        self.assertIsNone(running.poll())

    def test_the_service_restarted_keeps_enforcing(self):
        start, end = active_window()
        self.assertIn('ok', self.set_software(USER_A, [['focus-thief', start, end]]))
        self.assertIn('ok', self.set_websites(USER_A, [['kept.example', start, end]]))
        self.stop_service()
        self.assertIn('kept.example', section_names(self.hosts_text()))
        self.start_service()
        self.assertEqual(self.status(USER_A)[:2], [['kept.example'], ['focus-thief.exe']])
        self.assertEqual(self.call(USER_A, 'GetSoftware')['ok'],
                         [['focus-thief.exe', start, end]])
        self.assertEnded(self.run_program(USER_A))


def resident_kib(pid):
    with open('/proc/%d/status' % pid) as f:
        return next(int(line.split()[1]) for line in f if line.startswith('VmRSS:'))


# A person's account: outside the system users' uids, as login.defs numbers them.
PERSON = 1500
SITE, SITE6, MACHINE, MACHINE6 = '192.0.2.1', '2001:db8::1', '192.0.2.2', '2001:db8::2'


def serve_site(addresses):
    """Site mode: accepts TCP on ports 443 and 8080 and takes UDP on 443 at each address, until
    ended; the connections stay open and silent."""
    import selectors
    selector, held = selectors.DefaultSelector(), []
    for address in addresses:
        family = socket.AF_INET6 if ':' in address else socket.AF_INET
        for kind, port in ((socket.SOCK_STREAM, 443), (socket.SOCK_STREAM, 8080),
                           (socket.SOCK_DGRAM, 443)):
            sock = socket.socket(family, kind)
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            # The address is given to the interface after the site starts.
            deadline = time.monotonic() + 10
            while True:
                try:
                    sock.bind((address, port))
                    break
                except OSError:
                    if time.monotonic() > deadline:
                        raise
                    time.sleep(0.05)
            if kind == socket.SOCK_STREAM:
                sock.listen()
                selector.register(sock, selectors.EVENT_READ)
            held.append(sock)
    print('ready', flush=True)
    while True:
        for key, _ in selector.select():
            held.append(key.fileobj.accept()[0])


def hold_connection(kind, address, port):
    """Hold mode: one connection held open, "ready" once it stands, then how it ended."""
    family = socket.AF_INET6 if ':' in address else socket.AF_INET
    sock = socket.socket(family, socket.SOCK_STREAM if kind == 'tcp' else socket.SOCK_DGRAM)
    sock.connect((address, int(port)))
    print('ready', flush=True)
    try:
        sock.recv(1)
        print('closed by the site', flush=True)
    except OSError as error:
        print('ended: ' + os.strerror(error.errno), flush=True)


def raw_call_with_bad_utf8(socket_path):
    """A method call whose string is not UTF-8, written on the bus socket by hand: the client
    libraries refuse to send one."""
    def pad(data, to):
        return data + b'\0' * (-len(data) % to)

    def message(serial, destination, path, interface, member, signature, body):
        fields = b''
        for code, kind, value in ((1, b'o', path), (2, b's', interface), (3, b's', member),
                                  (6, b's', destination), (8, b'g', signature)):
            if value is None:
                continue
            encoded = value.encode() if isinstance(value, str) else value
            fields = pad(fields, 8)
            if kind == b'g':
                fields += struct.pack('<B', code) + b'\1g\0' + bytes([len(encoded)]) + encoded + b'\0'
            else:
                fields += (struct.pack('<B', code) + b'\1' + kind + b'\0' +
                           struct.pack('<I', len(encoded)) + encoded + b'\0')
        header = b'l\1\0\1' + struct.pack('<III', len(body), serial, len(fields)) + fields
        return pad(header, 8) + body

    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.connect(socket_path)
    sock.sendall(b'\0AUTH EXTERNAL ' + str(os.getuid()).encode().hex().encode() + b'\r\n')
    sock.recv(4096)
    sock.sendall(b'BEGIN\r\n')
    sock.sendall(message(1, 'org.freedesktop.DBus', '/org/freedesktop/DBus',
                         'org.freedesktop.DBus', 'Hello', None, b''))
    name = b'\xff\xfebad.example'
    entry = struct.pack('<I', len(name)) + name + b'\0'
    entry = pad(entry, 4) + struct.pack('<I', 5) + b'00:00\0'
    entry = pad(entry, 4) + struct.pack('<I', 5) + b'23:59\0'
    body = struct.pack('<I', len(entry)) + b'\0' * 4 + entry
    sock.sendall(message(2, BUS_NAME, OBJECT, INTERFACE, 'SetWebsites', b'a(sss)', body))
    time.sleep(0.5)
    sock.close()


class HostileArguments(Fixture):
    def test_hostile_arguments_do_not_end_the_service(self):
        start, end = active_window()
        wrong_type = self.call(USER_A, 'SetWebsites', ['just', 'names'], signature='as')
        self.assertEqual(wrong_type['error'], 'org.freedesktop.DBus.Error.InvalidArgs')
        self.assertServiceRuns()

        raw_call_with_bad_utf8(self.private_bus.socket)
        self.assertServiceRuns()

        # A list longer than any account holds is refused whole, before polkit is asked, and
        # leaves the service as large as it was.
        most = [['site%d.example' % i, start, end] for i in range(1000)]
        self.assertIn('ok', self.call(USER_A, 'SetWebsites', most, signature='a(sss)'))
        hosts_before = self.hosts_text()
        checks = len(self.polkit_mock.GetCalls())
        memory_before = resident_kib(self.service.pid)
        for count in (1001, 300000):
            many = [['site%d.example' % i, start, end] for i in range(count)]
            refused = self.call(USER_A, 'SetWebsites', many, signature='a(sss)')
            self.assertEqual(refused, {'error': INVALID_LIST,
                                       'message': 'a list may hold at most 1000 entries'})
        growth = resident_kib(self.service.pid) - memory_before
        print('\nservice memory: %d KiB before, %+d KiB after refusing 300,000 names'
              % (memory_before, growth), file=sys.stderr)
        self.assertLess(growth, 2048)
        self.assertEqual(len(self.polkit_mock.GetCalls()), checks)
        self.assertServiceRuns()
        self.assertEqual(len(self.status(USER_A)[0]), 1000)
        self.assertEqual(self.hosts_text(), hosts_before)


class OpenConnections(Fixture):
    """The service, the users' programs and a site each in network namespaces of their own, joined
    by a veth pair; the service and the programs share a PID namespace too."""
    own_network = True

    def setUp(self):
        super().setUp()
        self.service_pid = self.namespace_init()
        self.in_namespace(['ip', 'link', 'set', 'lo', 'up'])
        site = self.popen(['unshare', '--net', '--', '/usr/bin/python3', os.path.abspath(__file__),
                           'site', SITE, SITE6])
        # Until unshare has made the site's namespace, the pair's end would land in this one.
        own = os.readlink('/proc/self/ns/net')
        self.wait_for(lambda: os.readlink('/proc/%d/ns/net' % site.pid) != own,
                      "the site's network namespace")
        self.in_namespace(['ip', 'link', 'add', 'v0', 'type', 'veth', 'peer', 'name', 'v1',
                           'netns', str(site.pid)])
        for address in (MACHINE + '/24', MACHINE6 + '/64'):
            self.in_namespace(['ip', 'addr', 'add', address, 'dev', 'v0', 'nodad'])
        self.in_namespace(['ip', 'link', 'set', 'v0', 'up'])
        at_site = ['nsenter', '--target', str(site.pid), '--net', '--']
        for address in (SITE + '/24', SITE6 + '/64'):
            subprocess.run(at_site + ['ip', 'addr', 'add', address, 'dev', 'v1', 'nodad'],
                           check=True)
        subprocess.run(at_site + ['ip', 'link', 'set', 'v1', 'up'], check=True)
        subprocess.run(at_site + ['ip', 'link', 'set', 'lo', 'up'], check=True)
        self.assertEqual(site.stdout.readline(), 'ready\n')
        # A local server on the machine's own loopback.
        local = self.popen(self.namespace_command(0, ['site', '127.0.0.1']))
        self.assertEqual(local.stdout.readline(), 'ready\n')

    def popen(self, argv):
        process = self.private_bus.start(argv, stdout=subprocess.PIPE, text=True, cwd='/')
        self.addCleanup(process.stdout.close)
        return process

    def namespace_init(self):
        """The service's PID inside the namespaces' parent: what nsenter enters."""
        def child():
            with open('/proc/%d/task/%d/children' % (self.service.pid, self.service.pid)) as f:
                return f.read().split()
        self.wait_for(child, 'the service in its namespaces')
        return int(child()[0])

    def in_namespace(self, argv):
        subprocess.run(['nsenter', '--target', str(self.service_pid), '--net', '--'] + argv,
                       check=True)

    def namespace_command(self, uid, argv):
        return (['nsenter', '--target', str(self.service_pid), '--net', '--pid', '--mount', '--',
                 'setpriv', '--reuid=%d' % uid, '--regid=%d' % uid, '--clear-groups',
                 '/usr/bin/python3', os.path.abspath(__file__)] + argv)

    def hold(self, uid, kind, address, port=443):
        holder = self.popen(self.namespace_command(uid, ['hold', kind, address, str(port)]))
        self.assertEqual(holder.stdout.readline(), 'ready\n')
        return holder

    def test_a_website_block_starting_ends_the_users_web_connections_only(self):
        ended = {'tcp': self.hold(PERSON, 'tcp', SITE),
                 'udp': self.hold(PERSON, 'udp', SITE),
                 'tcp over IPv6': self.hold(PERSON, 'tcp', SITE6)}
        kept = {"root's": self.hold(0, 'tcp', SITE),
                "a system user's": self.hold(USER_B, 'tcp', SITE),
                "nobody's": self.hold(USER_A, 'udp', SITE),
                'loopback': self.hold(PERSON, 'tcp', '127.0.0.1'),
                'to a port not for the web': self.hold(PERSON, 'tcp', SITE, 8080)}

        # Another block's list changes nothing; a website block not active now neither.
        self.assertIn('ok', self.set_software(USER_A, [['focus-thief', *active_window()]]))
        self.assertIn('ok', self.set_websites(USER_A, [['site.example', *inactive_window()]]))
        time.sleep(0.5)
        for what, holder in {**ended, **kept}.items():
            self.assertIsNone(holder.poll(), what + ' connection ended too early')

        self.assertIn('ok', self.set_websites(USER_A, [['site.example', *active_window()]]))
        # Ended before the call returns.
        for what, holder in ended.items():
            with self.subTest(what):
                self.assertEqual(holder.wait(10), 0)
                self.assertEqual(holder.stdout.read(), 'ended: Software caused connection abort\n')
        time.sleep(0.5)
        for what, holder in kept.items():
            self.assertIsNone(holder.poll(), what + ' connection was ended')
        self.assertEqual(self.status(USER_A)[3], '')

        # Names already blocked: a new list that gains none ends nothing.
        again = self.hold(PERSON, 'tcp', SITE)
        self.assertIn('ok', self.set_websites(USER_A, [['site.example', *active_window()],
                                                       ['later.example', *inactive_window()]]))
        time.sleep(0.5)
        self.assertIsNone(again.poll(), 'a connection opened during the block was ended')


if __name__ == '__main__':
    if len(sys.argv) > 1 and sys.argv[1] == 'call':
        call_as_client(sys.argv[2], json.load(sys.stdin), sys.argv[3] or None)
    elif len(sys.argv) > 1 and sys.argv[1] == 'site':
        serve_site(sys.argv[2:])
    elif len(sys.argv) > 1 and sys.argv[1] == 'hold':
        hold_connection(*sys.argv[2:])
    else:
        unittest.main()
