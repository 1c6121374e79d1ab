#!/usr/bin/env python3
"""Prints an LV2 state (a preset of Tarvel) whose rack holds the given LV2
plug-ins, as JUCE's LV2 wrapper stores a Tarvel session: the element "TARVEL"
in JUCE's binary XML form, base-64 coded as JUCE's memory blocks are.

Usage: tarvel_lv2_state.py LABEL PLUGIN_URI...
"""
import struct
import sys

TARVEL = 'https://plugins.tarvel.invalid/tarvel'
# JUCE's base-64 for memory blocks: the size, a dot, then 6-bit groups taken
# from the lowest bits up, in its own alphabet.
ALPHABET = '.ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+'


def juce_base64(data):
    bits = ''.join(format(b, '08b')[::-1] for b in data)
    groups = (bits[i:i + 6].ljust(6, '0')[::-1] for i in range(0, len(bits), 6))
    return '%d.%s' % (len(data), ''.join(ALPHABET[int(g, 2)] for g in groups))


def session(uris):
    slots = ''.join(
        '<SLOT bypassed="0" send="0" returnLevel="1"><PLUGIN name="%s" format="LV2" category="" manufacturer=""'
        ' version="" file="%s" uniqueId="0" isInstrument="0" fileTime="0" infoUpdateTime="0" numInputs="2"'
        ' numOutputs="2" isShell="0" hasARAExtension="0" uid="0"/><STATE></STATE></SLOT>' % (uri, uri)
        for uri in uris)
    text = ('<TARVEL version="2" bypass="0"><RACK>%s</RACK></TARVEL>' % slots).encode()
    return struct.pack('<II', 0x21324356, len(text)) + text + b'\0'


label, uris = sys.argv[1], sys.argv[2:]
print('@prefix lv2: <http://lv2plug.in/ns/lv2core#> .')
print('@prefix pset: <http://lv2plug.in/ns/ext/presets#> .')
print('@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .')
print('@prefix state: <http://lv2plug.in/ns/ext/state#> .')
print('<> a pset:Preset ; lv2:appliesTo <%s> ; rdfs:label "%s" ;' % (TARVEL, label))
print('  state:state [ <%s:StateString> "%s" ] .' % (TARVEL, juce_base64(session(uris))))
