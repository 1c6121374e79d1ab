"""Tarvel Surface as a real process on a real JACK server (the dummy driver),
seen from a UDP socket standing in for the plug-in and a JACK client of our own
standing in for the host."""

import os
import queue
import socket
import subprocess
import tempfile
import threading
import time
import unittest

import jack

# libjack's own complaints while a server starts or stops are expected here.
jack.set_error_function(lambda message: None)
jack.set_info_function(lambda message: None)

HELPER = os.environ.get("TARVEL_SURFACE", "tarvel-surface")
counter = 0


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(condition, seconds=20.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.02)
    return False


class JackServer:
    """A dummy-driver JACK server with a name no other test uses."""

    def __init__(self, name=None):
        global counter
        counter += 1
        self.name = name or f"tarvel-surface-{os.getpid()}-{counter}"
        self.env = dict(os.environ, JACK_DEFAULT_SERVER=self.name, JACK_NO_AUDIO_RESERVATION="1")
        self.process = None

    def start(self):
        self.process = subprocess.Popen(["jackd", "-t", "5000", "-d", "dummy", "-r", "48000", "-p", "512"],
                                        env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_until(self.answers):
            raise RuntimeError("jackd did not start")
        return self

    def answers(self):
        try:
            client = jack.Client("probe", no_start_server=True, servername=self.name)
        except jack.JackError:
            return False
        client.close()
        return True

    def stop(self):
        if self.process:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
            self.process = None


class Host:
    """The host's side: reads "Tarvel Surface", writes "Tarvel Surface Feedback"."""

    def __init__(self, server):
        self.client = jack.Client("test host", no_start_server=True, servername=server.name)
        self.inport = self.client.midi_inports.register("in")
        self.outport = self.client.midi_outports.register("out")
        self.received = queue.Queue()
        self.outgoing = queue.Queue()
        self.client.set_process_callback(self.process)
        self.client.activate()

    def process(self, frames):
        for _, data in self.inport.incoming_midi_events():
            self.received.put(bytes(data))
        self.outport.clear_buffer()
        while not self.outgoing.empty():
            self.outport.write_midi_event(0, self.outgoing.get_nowait())

    def connect(self):
        self.client.connect("Tarvel Surface:Tarvel Surface", self.inport)
        self.client.connect(self.outport, "Tarvel Surface:Tarvel Surface Feedback")

    def send(self, data):
        self.outgoing.put(bytes(data))

    def events(self, seconds=0.5):
        """Every event that arrives within the time given."""
        found = []
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            try:
                found.append(self.received.get(timeout=0.05))
            except queue.Empty:
                pass
        return found

    def close(self):
        self.client.deactivate()
        self.client.close()


class Helper:
    def __init__(self, server, port):
        self.port = port
        self.output = tempfile.TemporaryFile()
        self.process = subprocess.Popen([HELPER], env=dict(server.env, TARVEL_SURFACE_PORT=str(port)),
                                        stdout=self.output, stderr=self.output)

    def stop(self):
        """Stops it as a service manager would; what it wrote meanwhile."""
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait(10)
        self.output.seek(0)
        written = self.output.read()
        self.output.close()
        return written


class Plugin:
    """A UDP socket standing in for the plug-in's link."""

    def __init__(self, port):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.helper = ("127.0.0.1", port)

    def send(self, data):
        self.sock.sendto(bytes(data), self.helper)

    def receive(self, seconds=1.0):
        self.sock.settimeout(seconds)
        try:
            return self.sock.recv(70000)
        except socket.timeout:
            return None

    def close(self):
        self.sock.close()


def sysex(length):
    body = bytes((i * 7) % 128 for i in range(length - 2))
    return b"\xf0" + body + b"\xf7"


class HelperTests(unittest.TestCase):
    def setUp(self):
        self.server = JackServer().start()
        self.port = free_udp_port()
        self.helper = Helper(self.server, self.port)
        self.assertTrue(wait_until(self.helper_has_ports), "the helper's ports did not appear")
        self.host = Host(self.server)
        self.host.connect()
        self.plugins = []

    def tearDown(self):
        for p in self.plugins:
            p.close()
        self.host.close()
        written = self.helper.stop()
        self.server.stop()
        self.assertEqual(written, b"", "the helper writes nothing but its error lines")

    def helper_has_ports(self):
        try:
            client = jack.Client("lister", no_start_server=True, servername=self.server.name)
        except jack.JackError:
            return False
        names = [p.name for p in client.get_ports(is_midi=True)]
        client.close()
        return "Tarvel Surface:Tarvel Surface" in names and "Tarvel Surface:Tarvel Surface Feedback" in names

    def plugin(self):
        p = Plugin(self.port)
        self.plugins.append(p)
        return p

    def linked_plugin_then_server_gone(self):
        """A plug-in the helper answers, then the host and its JACK server go away."""
        p = self.plugin()
        p.send(b"P")
        self.assertEqual(p.receive(), b"A")
        self.host.close()
        self.server.stop()
        return p

    def note_crosses_each_way_with_a_new_host(self, p):
        self.host = Host(self.server)
        self.host.connect()
        self.host.send(b"\x90\x28\x7f")
        self.assertEqual(p.receive(), b"M\x90\x28\x7f")
        p.send(b"M\x90\x28\x00")
        self.assertEqual(self.host.events(), [b"\x90\x28\x00"])

    def test_a_second_copy_leaves_with_status_0_and_its_message(self):
        second = subprocess.run([HELPER], env=dict(self.server.env, TARVEL_SURFACE_PORT=str(self.port)),
                                capture_output=True, timeout=10)
        self.assertEqual(second.returncode, 0)
        self.assertEqual(second.stderr, f"Tarvel Surface: can't use 127.0.0.1:{self.port}\n".encode())
        self.assertEqual(second.stdout, b"")
        self.assertIsNone(self.helper.process.poll(), "the first copy must keep running")

    def test_pings_are_answered_and_other_tags_are_not(self):
        p = self.plugin()
        p.send(b"P")
        self.assertEqual(p.receive(), b"A")
        p.send(b"Pextra bytes are ignored")
        self.assertEqual(p.receive(), b"A")
        for datagram in (b"X", b"A", b"\x00", b"M"):
            p.send(datagram)
            self.assertIsNone(p.receive(0.2), datagram)

    def test_midi_from_the_host_goes_nowhere_before_the_first_datagram_then_to_the_last_sender(self):
        first, second = self.plugin(), self.plugin()
        self.host.send(b"\x90\x10\x7f")
        time.sleep(0.3)

        first.send(b"P")
        self.assertEqual(first.receive(), b"A")
        self.assertIsNone(first.receive(0.2), "MIDI before any datagram must be dropped, not held")

        self.host.send(b"\x90\x11\x7f")
        self.assertEqual(first.receive(), b"M\x90\x11\x7f")

        # A one-byte datagram of another tag is not answered but moves the peer.
        second.send(b"\x58")
        self.assertIsNone(second.receive(0.2))
        self.host.send(b"\x90\x12\x00")
        self.assertEqual(second.receive(), b"M\x90\x12\x00")
        self.assertIsNone(first.receive(0.2))

        first.send(b"P")
        self.assertEqual(first.receive(), b"A")
        self.host.send(b"\xb0\x10\x01")
        self.assertEqual(first.receive(), b"M\xb0\x10\x01")
        self.assertIsNone(second.receive(0.2))

    def test_a_300_byte_sysex_crosses_as_one_message_each_way(self):
        p = self.plugin()
        message = sysex(300)
        p.send(b"M" + message)
        self.assertEqual(self.host.events(), [message])

        self.host.send(message)
        self.assertEqual(p.receive(), b"M" + message)

    def test_messages_keep_their_order_and_the_bare_tag_emits_nothing(self):
        p = self.plugin()
        p.send(b"M")
        sent = [bytes([0x90, n, 0x7F]) for n in range(40)] + [sysex(20), b"\xe8\x00\x40"]
        for m in sent:
            p.send(b"M" + m)
        self.assertEqual(self.host.events(1.0), sent)

    def test_datagrams_of_any_size_and_tag_leave_it_running(self):
        p = self.plugin()
        for size in (1, 2, 3, 1000, 65507):
            for tag in (b"P", b"M", b"A", b"\xff"):
                p.send(tag + bytes(size - 1))
        time.sleep(0.5)
        self.assertIsNone(self.helper.process.poll())
        while p.receive(0.1) is not None:
            pass
        p.send(b"P")
        self.assertEqual(p.receive(), b"A")

    def test_a_burst_from_the_host_arrives_whole_in_few_datagrams(self):
        p = self.plugin()
        p.send(b"P")
        self.assertEqual(p.receive(), b"A")
        # A host coming online: hundreds of display messages in a cycle or two.
        burst = [b"\xf0\x00\x00\x66\x14\x12" + bytes([i % 112]) + f"Strip {i:03}".encode() + b"\xf7"
                 for i in range(600)]
        for m in burst:
            self.host.send(m)
        got, datagrams = b"", 0
        while len(got) < len(b"".join(burst)):
            d = p.receive(2.0)
            if d is None:
                break
            datagrams += 1
            self.assertEqual(d[:1], b"M")
            self.assertLessEqual(len(d), 65507)
            got += d[1:]
        self.assertEqual(got, b"".join(burst))
        self.assertLess(datagrams, 20, "gathered, not one datagram per message")

    def test_pings_say_whether_the_ports_exist(self):
        p = self.linked_plugin_then_server_gone()

        def answer():
            p.send(b"P")
            return p.receive(0.3)

        self.assertTrue(wait_until(lambda: answer() == b"N", 10), "a helper without ports must say so")
        self.server.start()
        self.assertTrue(wait_until(lambda: answer() == b"A", 20), "and say when they are back")
        self.assertTrue(self.helper_has_ports())
        self.host = Host(self.server)
        self.host.connect()

    def test_datagrams_of_every_size_while_the_server_goes_and_comes_back(self):
        p = self.plugin()
        payload = memoryview(bytes(range(256)) * 256)
        tags = (b"P", b"M", b"A", b"N", b"\xff", b"\x00")

        def sweep():
            # Every size a datagram can have, each tag in turn (some seconds' worth).
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
                for size in range(1, 65508):
                    s.sendto(tags[size % len(tags)] + payload[:size - 1], ("127.0.0.1", self.port))

        sender = threading.Thread(target=sweep)
        sender.start()
        try:
            # The server goes away and comes back while the sweep runs.
            time.sleep(0.5)
            self.host.close()
            self.server.stop()
            time.sleep(1.5)
            self.server.start()
            self.assertTrue(wait_until(self.helper_has_ports), "the ports did not come back")
        finally:
            sender.join()

        self.assertIsNone(self.helper.process.poll(), "the helper must keep running")
        while p.receive(0.1) is not None:
            pass
        p.send(b"P")
        self.assertEqual(p.receive(), b"A")
        self.note_crosses_each_way_with_a_new_host(p)

    def test_the_ports_come_back_with_a_restarted_server(self):
        p = self.linked_plugin_then_server_gone()

        self.server.start()
        self.assertTrue(wait_until(self.helper_has_ports), "the ports did not come back")
        self.assertIsNone(self.helper.process.poll())
        self.note_crosses_each_way_with_a_new_host(p)


class WithoutJackTests(unittest.TestCase):
    def test_no_server_gives_status_1_and_its_message(self):
        env = dict(os.environ, JACK_DEFAULT_SERVER=f"tarvel-surface-none-{os.getpid()}",
                   TARVEL_SURFACE_PORT=str(free_udp_port()))
        result = subprocess.run([HELPER], env=env, capture_output=True, timeout=20)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, b"Tarvel Surface: can't create the MIDI ports\n")


if __name__ == "__main__":
    unittest.main(verbosity=2)
