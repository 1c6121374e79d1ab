'use strict';
// What producers ask for, and what a mixing engineer reaches for in answer.
// Four kinds of entry: sources (what the chain is on, with the frequencies
// where that source's problems and qualities live), problems (fixed whether
// named or wanted away, and ruling out what would make them worse), goals
// (what the sound should become), and named effects and styles. Each entry's
// `does(plan, amount)` says what it adds to the plan; chain-plan.js keeps the
// plan and decides the order, chain-stages.js writes the settings.
//
// Entries are matched in the order of PASSES, and a word one entry used is not
// read again by a later one: "gated snare" is a style before "snare" is a
// source, "room recording" is a problem before "room" is a reverb.

// Words bounded by letters of any script, so "verb" is not read inside "réverbération".
const words = (...alternatives) => new RegExp(String.raw`(?<![\p{L}\p{N}])(?:${alternatives.join('|')})(?![\p{L}\p{N}])`, 'u');

// ---------------------------------------------------------------- sources

// Frequencies in Hz where each source's problems and qualities sit. null: the
// source has nothing there worth moving (a kick has no air to lift).
//   boom: low resonance; mud: low-mid cloud; box: cardboard; nasal: honk;
//   harsh: the upper mids that bite; body: weight; punch: the low thump of a hit;
//   presence: definition; crack: the snap of an attack; air: the top shelf;
//   sibilance: the esses; scoop: the mids a scooped sound cuts.
const F = (boom, mud, box, nasal, harsh, body, punch, presence, crack, air, sibilance, scoop) => (
    { boom, mud, box, nasal, harsh, body, punch, presence, crack, air, sibilance, scoop });

// stages: what the source always gets. comp: its usual compressor. space: the
// reverb it gets when one is asked for without a kind, and how much of it.
const SOURCES = [
    {
        id: 'speech', family: 'voice', label: 'voice', stages: ['eq', 'de-esser', 'compression', 'limiter'], highPass: 80,
        comp: { ratio: 3, attack: 5, release: 60, threshold: -20 }, space: { type: 'Room', mix: 6 }, loudness: -16,
        freq: F(120, 250, 450, 1000, 3000, 180, null, 3500, null, 10000, 6000, null),
        words: words(String.raw`(?:podcast|speech|spoken(?:\s+word)?|dialog(?:ue)?|narrat\w*|voice\s*-?\s*overs?|audiobooks?|interviews?|talking|announcer|radio\s+host|voice\s+memos?|zoom\s+calls?|lectures?|sermons?|youtube\s+voice)(?:\s+voices?)?`, String.raw`spoken\s+voices?`),
    },
    {
        id: 'backing', family: 'vocal', label: 'backing vocal', stages: ['eq', 'compression'], highPass: 150,
        comp: { ratio: 4, attack: 5, release: 80, threshold: -22 }, space: { type: 'Plate', mix: 22 },
        freq: F(200, 300, 500, 1000, 3000, 250, null, 4000, null, 12000, 7000, null),
        words: words(String.raw`(?:backing|background|backup|harmony|bv)\s*(?:vocals?|vox|voices?|singers?)`, 'harmonies', 'bvs', 'choir', 'ad-?libs?'),
    },
    {
        id: 'rap', family: 'vocal', label: 'rap vocal', stages: ['eq', 'compression'], highPass: 100,
        comp: { ratio: 4, attack: 5, release: 60, threshold: -20 }, space: { type: 'Room', mix: 8 },
        freq: F(150, 300, 500, 1000, 3000, 180, null, 4000, null, 12000, 6000, null),
        words: words(String.raw`rap(?:s|per|ping)?(?:\s+vocals?|\s+vox)?`),
    },
    {
        id: 'vocal', family: 'vocal', label: 'vocal', stages: ['eq', 'compression'], highPass: 90,
        comp: { ratio: 3, attack: 10, release: 80, threshold: -18 }, space: { type: 'Plate', mix: 15 },
        freq: F(150, 300, 500, 1000, 3000, 200, null, 4000, null, 12000, 6500, null),
        words: words(String.raw`(?:lead\s+)?(?:vocals?|vox|voices?|singers?|singing|sung)`),
    },
    {
        id: 'kick', family: 'drums', label: 'kick', stages: ['eq', 'compression'], highPass: 30,
        comp: { ratio: 4, attack: 20, release: 60, threshold: -16 }, space: { type: 'Room', mix: 6 },
        freq: F(90, 250, 400, null, 3000, 80, 60, 4000, 4000, null, null, 400),
        words: words(String.raw`kick(?:\s+drum)?s?`, String.raw`bass\s+drums?`),
    },
    {
        id: 'snare', family: 'drums', label: 'snare', stages: ['eq', 'compression'], highPass: 80,
        comp: { ratio: 4, attack: 15, release: 80, threshold: -18 }, space: { type: 'Plate', mix: 18 },
        freq: F(120, 250, 450, 900, 3000, 200, 200, 5000, 5000, 10000, null, null),
        words: words(String.raw`snares?(?:\s+drums?)?`),
    },
    {
        id: 'toms', family: 'drums', label: 'tom', stages: ['eq', 'compression'], highPass: 60,
        comp: { ratio: 3, attack: 15, release: 100, threshold: -18 }, space: { type: 'Room', mix: 12 },
        freq: F(100, 300, 400, null, 3500, 120, 100, 5000, 5000, null, null, null),
        words: words(String.raw`(?:floor\s+|rack\s+)?toms?`),
    },
    {
        id: 'hats', family: 'drums', label: 'hi-hat', stages: ['eq'], highPass: 300,
        comp: { ratio: 2, attack: 5, release: 50, threshold: -18 }, space: { type: 'Room', mix: 8 },
        freq: F(null, 500, 800, null, 4000, null, null, 8000, 8000, 12000, null, null),
        words: words(String.raw`hi-?\s?hats?`, 'hats', 'shakers?', 'tambourines?'),
    },
    {
        id: 'overheads', family: 'drums', label: 'overhead', stages: ['eq'], highPass: 120,
        comp: { ratio: 3, attack: 20, release: 100, threshold: -18 }, space: { type: 'Room', mix: 10 },
        freq: F(200, 400, 600, null, 4000, 200, null, 6000, 6000, 12000, null, null),
        words: words('overheads?', 'cymbals?', String.raw`room\s+mics?`),
    },
    {
        id: 'drums', family: 'drums', label: 'drum', stages: ['eq', 'compression'], highPass: 30,
        comp: { ratio: 4, attack: 25, release: 100, threshold: -16 }, space: { type: 'Room', mix: 12 },
        freq: F(100, 300, 450, null, 4000, 100, 80, 5000, 5000, 10000, null, 450),
        words: words(String.raw`drums?(?:\s+(?:bus|buss|kit|group|loop|track|beats?))?`, 'kit', 'percussion', 'breakbeats?', 'drum\\s+breaks?'),
    },
    {
        id: '808', family: 'bass', label: '808', stages: ['eq', 'saturation', 'compression'], highPass: 25,
        comp: { ratio: 3, attack: 10, release: 100, threshold: -16 }, space: { type: 'Room', mix: 4 },
        freq: F(70, 250, 500, null, 2000, 60, 60, 1000, null, null, null, null),
        words: words('808s?'),
    },
    {
        id: 'bass', family: 'bass', label: 'bass', stages: ['eq', 'compression'], highPass: 30,
        comp: { ratio: 4, attack: 15, release: 120, threshold: -18 }, space: { type: 'Room', mix: 5 },
        freq: F(100, 250, 500, 800, 2500, 100, 80, 800, 2000, null, null, 500),
        words: words(String.raw`(?:synth\s+|electric\s+|upright\s+|double\s+|slap\s+|sub\s*-?\s*)?bass(?:es|line|lines|\s+guitars?)?`, 'sub'),
    },
    {
        id: 'acoustic', family: 'guitar', label: 'acoustic guitar', stages: ['eq', 'compression'], highPass: 90,
        comp: { ratio: 3, attack: 10, release: 100, threshold: -18 }, space: { type: 'Plate', mix: 18 },
        freq: F(150, 250, 400, 1000, 3000, 200, null, 5000, null, 12000, null, 500),
        words: words(String.raw`acoustic(?:\s+guitars?)?`, String.raw`nylon(?:\s+string)?\s+guitars?`, 'ukuleles?'),
    },
    {
        id: 'guitar', family: 'guitar', label: 'guitar', stages: ['eq'], highPass: 90,
        comp: { ratio: 3, attack: 15, release: 100, threshold: -16 }, space: { type: 'Plate', mix: 20 },
        freq: F(150, 300, 500, 1000, 3500, 200, 150, 3000, null, 10000, null, 600),
        words: words(String.raw`(?:electric\s+|lead\s+|rhythm\s+|clean\s+)?(?:guitars?|gtrs?)`, 'riffs?', String.raw`power\s+chords?`),
    },
    {
        id: 'piano', family: 'keys', label: 'piano', stages: ['eq'], highPass: 50,
        comp: { ratio: 2.5, attack: 15, release: 120, threshold: -16 }, space: { type: 'Hall', mix: 20 },
        freq: F(120, 300, 500, 1000, 3000, 200, null, 4000, null, 12000, null, null),
        words: words(String.raw`(?:grand\s+|upright\s+)?pianos?`),
    },
    {
        id: 'pad', family: 'keys', label: 'pad', stages: ['eq'], highPass: 150,
        comp: { ratio: 2, attack: 30, release: 200, threshold: -18 }, space: { type: 'Hall', mix: 30 },
        freq: F(200, 300, 500, 1000, 3000, 250, null, 3000, null, 10000, null, null),
        words: words(String.raw`(?:synth\s+)?pads?`, 'drones?', 'textures?'),
    },
    {
        id: 'strings', family: 'keys', label: 'strings', stages: ['eq'], highPass: 80,
        comp: { ratio: 2, attack: 30, release: 150, threshold: -18 }, space: { type: 'Hall', mix: 25 },
        freq: F(150, 300, 500, 1000, 3000, 250, null, 3000, null, 12000, null, null),
        words: words('strings', 'violins?', 'violas?', 'cellos?', String.raw`orchestra\w*`),
    },
    {
        id: 'brass', family: 'brass', label: 'brass', stages: ['eq', 'compression'], highPass: 100,
        comp: { ratio: 3, attack: 10, release: 100, threshold: -18 }, space: { type: 'Plate', mix: 18 },
        freq: F(150, 300, 500, 1000, 2500, 250, null, 3000, null, 10000, null, null),
        words: words('brass', 'horns?', 'trumpets?', 'trombones?', String.raw`sax(?:ophone)?s?`, 'flutes?'),
    },
    {
        id: 'keys', family: 'keys', label: 'keys', stages: ['eq'], highPass: 80,
        comp: { ratio: 2.5, attack: 15, release: 120, threshold: -16 }, space: { type: 'Hall', mix: 22 },
        freq: F(150, 300, 500, 1000, 3000, 200, null, 3000, null, 10000, null, null),
        words: words('keys', 'keyboards?', 'rhodes', String.raw`wurli\w*`, String.raw`electric\s+pianos?`, 'organs?',
            String.raw`synth(?:esi[sz]er)?s?(?:\s+leads?)?`, 'arps?', String.raw`arpeggi\w*`, 'plucks?'),
    },
    {
        id: 'master', family: 'mix', label: 'master', stages: ['eq', 'compression', 'limiter'], highPass: 25, gentleEq: true,
        comp: { ratio: 2, attack: 30, release: 150, threshold: -12 }, space: { type: 'Room', mix: 6 }, loudness: -14,
        freq: F(100, 250, 400, 1000, 3000, 120, 80, 4000, null, 12000, null, 400),
        words: words(String.raw`master(?:ing|ed)?(?!\s+bus)`, 'premaster'),
    },
    {
        id: 'mix', family: 'mix', label: 'mix bus', stages: ['eq', 'compression'], highPass: 25, gentleEq: true,
        comp: { ratio: 2, attack: 30, release: 150, threshold: -12 }, space: { type: 'Room', mix: 6 }, loudness: -14,
        freq: F(100, 250, 400, 1000, 3000, 120, 80, 4000, null, 12000, null, 400),
        // "sits in the mix" speaks of another source, not of the mix bus.
        words: new RegExp(String.raw`(?<![\p{L}\p{N}])(?:mix\s*-?\s*bus{1,2}|master\s+bus{1,2}|stereo\s+bus|2-?\s?bus|two-?\s?bus|mixdown|instrumentals?|whole\s+(?:song|track)|full\s+song|(?<!\b(?:in|through|of|into|over|above|with|from)\s)(?:my|the|whole|full|entire|stereo|final|this)\s+mix)(?![\p{L}\p{N}])`, 'u'),
    },
];

// Voice kinds: where a voice's problems sit moves with its register.
const VOICE_KINDS = [
    {
        id: 'female', label: 'female', highPass: 100, freq: { boom: 200, body: 250, nasal: 1200, presence: 5000, sibilance: 7500 },
        words: words('female', 'woman', String.raw`women'?s?`, 'girl', 'soprano', 'alto', String.raw`high\s+voice`),
    },
    {
        id: 'male', label: 'male', highPass: 80, freq: { boom: 120, body: 150, nasal: 900, presence: 3500, sibilance: 5500 },
        words: words('male', 'man', String.raw`men'?s?`, 'guy', 'baritone', 'tenor', String.raw`deep\s+voice`, String.raw`low\s+voice`),
    },
];

// What a chain is on when the request names no source.
const ANY = {
    id: 'any', family: 'any', label: 'sound', stages: ['eq', 'compression'], highPass: 60,
    comp: { ratio: 3, attack: 10, release: 100, threshold: -18 }, space: { type: 'Plate', mix: 18 },
    freq: F(150, 300, 500, 1000, 3000, 200, null, 4000, null, 12000, 6500, 500),
};

// The Studio's Source filter, by family, and the source it means when the request names none of that family.
const FILTER_SOURCES = { vocal: 'vocal', drums: 'drums', bass: 'bass', guitar: 'guitar', keys: 'keys', mix: 'mix', voice: 'speech' };

// ---------------------------------------------------------------- styles

// A narrow band with a bump in its middle and some grit: telephones, radios, megaphones.
function bandLimited(plan, a, { name, low, high, bump, drive, why }) {
    plan.raiseHighPass(low, why);
    plan.lowerLowPass(high, why);
    plan.bell('Honk', bump, 4 * a, 1.0, `gives the ${name} its honk`, { style: true });
    plan.saturate('drive', drive * a, 100, `the grit of a small ${name} speaker`);
    plan.want('compression');
    plan.compress({ ratio: 4, attack: 5, release: 60 }, 'band');
    plan.noDefaultSpace(`a ${name} sound is dry`);
}

const STYLES = [
    {
        id: 'telephone', label: 'telephone', title: 'telephone',
        // Played back on a phone is not sounding like one.
        words: words(String.raw`(?<!\bon\s(?:an?\s|the\s|my\s|your\s)?)(?:tele)?phones?(?!\s*(?:speakers?|playback|speaker))(?:\s*-?\s*like)?`, String.raw`phone\s+calls?`, String.raw`walkie\s*-?\s*talkies?`, 'intercom', String.raw`answering\s+machine`, 'voicemail'),
        does: (plan, a) => bandLimited(plan, a, { name: 'telephone', low: 400, high: 3400, bump: 1500, drive: 30, why: 'the narrow band of a telephone line' }),
    },
    {
        id: 'megaphone', label: 'megaphone', title: 'megaphone',
        words: words('megaphones?', 'bullhorns?', 'loudspeakers?', String.raw`pa\s+system`),
        does: (plan, a) => bandLimited(plan, a, { name: 'megaphone', low: 500, high: 4000, bump: 2000, drive: 50, why: 'the narrow band of a horn speaker' }),
    },
    {
        id: 'radio', label: 'old radio', title: 'radio',
        words: words(String.raw`(?:old\s+|am\s+|transistor\s+|vintage\s+)?radio(?!\s*-?\s*(?:host|show|ready|friendly|edit|play|mix))(?:\s+(?:effect|voice|sound))?`),
        does: (plan, a) => bandLimited(plan, a, { name: 'radio', low: 250, high: 5000, bump: 1800, drive: 20, why: 'the band of a small radio' }),
    },
    {
        id: 'lofi', label: 'lo-fi', title: 'lo-fi',
        words: words(String.raw`lo-?\s?fi`, String.raw`low-?\s?fi`, 'lofi', String.raw`bedroom\s+pop`, 'dusty', 'cassette', 'vhs', 'vinyl', String.raw`bit-?\s?crush\w*`, String.raw`(?:8|12)-?\s?bit`),
        does: (plan, a) => {
            plan.raiseHighPass(150, 'the thin bottom of worn gear');
            plan.lowerLowPass(6000, 'the dull top of worn tape');
            plan.saturate('tape', 35 * a, 100, 'the density of worn tape');
            plan.modulate({ type: 'Chorus', rate: 0.6, depth: 12, mix: 30 }, 'a slow, shallow wobble like worn tape');
        },
    },
    {
        id: 'gated', label: 'gated reverb', title: 'gated',
        words: words(String.raw`gated\s+(?:reverb|verb|room|plate|ambience)`, String.raw`reverb\s+gate`, String.raw`gat(?:e|ed|ing)\s+(?:on|after)\s+the\s+(?:reverb|verb)`,
            String.raw`gated(?=\s+(?:snares?|drums?|toms?))`, String.raw`(?:80s|eighties)(?=\s+(?:snares?|drums?|toms?))`),
        does: (plan, a) => {
            plan.want('reverb', true);
            plan.shapeSpace({ type: 'Plate', decay: 2, mix: 35 * Math.sqrt(a), predelay: 0, why: 'the burst the gate after it cuts short', fixed: true });
            plan.gateSpace({ threshold: -25, attack: 0.5, hold: 200, release: 30 });
        },
    },
    {
        id: 'shimmer', label: 'shimmer reverb', title: 'shimmer',
        words: words(String.raw`shimmer(?:ing)?(?:\s+(?:reverb|verb|effect))?`),
        does: (plan, a) => {
            plan.want('reverb', true);
            plan.shapeSpace({ type: 'Hall', decay: 6, mix: 35 * Math.sqrt(a), predelay: 40, shimmer: 50, why: 'a long, rising tail', fixed: true });
        },
    },
    {
        id: 'tape-echo', label: 'tape echo', title: 'tape echo',
        words: words(String.raw`tape\s+(?:delay|echo)s?`, String.raw`space\s+echo`, 'echoplex', String.raw`analog(?:ue)?\s+(?:delay|echo)`),
        does: (plan, a) => plan.echo({ kind: 'tape', feedback: 35, mix: 20 * a, highCut: 3500 }),
    },
    {
        id: 'dub', label: 'dub delay', title: 'dub',
        words: words(String.raw`dub(?:\s+(?:delay|echo|style|siren|throws?))?`),
        does: (plan, a) => plan.echo({ kind: 'dub', feedback: 55, mix: 25 * a, highCut: 2500 }),
    },
    {
        id: 'slapback', label: 'slapback', title: 'slapback',
        words: words(String.raw`slap\s*-?\s*back(?:\s+(?:delay|echo))?`, String.raw`slap\s+(?:delay|echo)`, 'rockabilly', 'elvis'),
        does: (plan, a) => plan.echo({ kind: 'slap', feedback: 5, mix: 18 * a, highCut: 5000 }),
    },
    {
        id: 'doubler', label: 'doubling', title: 'doubled',
        words: words(String.raw`doubl(?:er|ing|ed)`, String.raw`double(?!\s+bass)\s*-?\s*track\w*`, 'adt'),
        does: (plan, a) => plan.echo({ kind: 'double', feedback: 0, mix: 25 * a }),
    },
    {
        id: 'ping-pong', label: 'ping-pong delay', title: 'ping-pong',
        words: words(String.raw`ping\s*-?\s*pong(?:\s+(?:delay|echo))?`),
        does: (plan, a) => plan.echo({ kind: 'ping-pong', feedback: 30, mix: 15 * a, highCut: 6000 }),
    },
    {
        id: 'scooped', label: 'scooped mids', title: 'scooped',
        words: words(String.raw`scoop(?:ed|ing)?(?:\s+mids?)?`, String.raw`mid\s*-?\s*scoop\w*`, String.raw`v-?\s?shaped?`, String.raw`smiley(?:\s+face)?\s+eq`),
        does: (plan, a) => plan.bell('Scoop', plan.freq('scoop') || 500, -5 * a, 0.8, 'scoops the mids', { style: true }),
    },
    {
        id: 'parallel', label: 'parallel processing', title: 'parallel',
        words: words(String.raw`parallel(?:\s+(?:compression|comp|processing|saturation|distortion|drive))?`, String.raw`new\s+york\s+(?:compression|style)`),
        does: (plan, a, hit) => {
            if (/satur|distort|drive/.test(hit.text)) {
                plan.saturate('drive', 45, 30 * a, 'grit blended under the clean sound');
                plan.parallelSaturation = true;
            } else {
                plan.want('compression', true);
                plan.compress({ ratio: 8, attack: 1, release: 100, threshold: -30 }, 'parallel');
                plan.parallelMix = Math.round(40 * Math.sqrt(a));
            }
        },
    },
    {
        id: 'pumping', label: 'pumping', title: 'pumping',
        words: words(String.raw`pump(?:s|ing|y)?`, String.raw`side-?\s?chain(?:ed|ing)?(?:\s+(?:pump\w*|compression|feel|effect|to\s+the\s+kick))?`, String.raw`duck(?:ing|ed|s)?`),
        does: (plan, a, hit) => {
            plan.modulate({ type: 'Tremolo', rate: '1/4', depth: Math.min(80, Math.round(60 * a)), mix: 100 }, 'ducks on every beat, as a kick would through a sidechain');
            if (/side-?\s?chain|duck/.test(hit.text)) plan.note('A chain of inserts cannot listen to another track, so a tremolo in time with the song ducks on every beat instead of a sidechain.');
        },
    },
    {
        id: 'tape', label: 'tape', title: 'tape',
        words: words(String.raw`tape(?:\s+(?:saturation|machine|warmth|sound|sat|emulation))?`, String.raw`reel-?\s?to-?\s?reel`, String.raw`analog(?:ue)?(?:\s+warmth)?`, 'vintage', String.raw`old[\s-]school`),
        does: (plan, a) => {
            plan.saturate('tape', 20 * a, 100, 'the density and soft top of tape', { explicit: true });
            plan.shelf('high', 12000, -1.5 * a, 'rolls off the top as tape does');
        },
    },
];

// ---------------------------------------------------------------- problems

// `rulesOut`: stages that would make the problem worse. They are left out unless
// the request names them; the summary says why.
const PROBLEMS = [
    {
        id: 'sibilance', label: 'sibilance',
        words: words(String.raw`sibilan\w*`, String.raw`de-?\s?ess\w*`, 'esses', String.raw`ess(?:y|iness)`, String.raw`harsh\s+(?:s|esses)`, String.raw`s\s+sounds`, String.raw`hissy\s+s`),
        does: (plan, a) => { plan.deEss(plan.freq('sibilance') || 6500, 5 * a); plan.limitShelfBoost(1.5, 'the air shelf is kept small so it does not lift the esses again'); },
    },
    {
        id: 'boom', label: 'boom',
        words: words(String.raw`boom(?:y|iness|ing)?`, 'woofy', 'tubby', String.raw`proximity(?:\s+effect)?`, String.raw`too\s+much\s+(?:low\s+end|bass|lows?|bottom)`),
        does: (plan, a) => {
            const hz = plan.freq('boom');
            if (hz) plan.bell('Boom', hz, -3.5 * a, 1.2, 'takes out the boom', { problem: true });
            else plan.raiseHighPass(plan.source.highPass * 1.3, 'clears the low end');
        },
    },
    {
        id: 'rumble', label: 'rumble',
        words: words('rumbl(?:e|y)', String.raw`handling\s+noise`, 'traffic', String.raw`air\s*-?\s*con\w*`, 'plosives?', String.raw`p-?\s?pops?`, 'popping', 'pops'),
        does: (plan) => plan.raiseHighPass(Math.round(plan.source.highPass * 1.3 / 5) * 5, 'clears rumble and pops'),
    },
    {
        id: 'mud', label: 'mud',
        words: words(String.raw`mud(?:dy|diness)?`, 'murky', 'cloudy', 'woolly', 'wooly', 'congested'),
        does: (plan, a) => plan.bell('Mud', plan.freq('mud') || 300, -3 * a, 1.2, 'clears the mud', { problem: true }),
    },
    {
        id: 'box', label: 'boxiness',
        words: words(String.raw`box(?:y|iness)`, String.raw`cardboard\w*`, 'honky', 'hollow'),
        does: (plan, a) => plan.bell('Box', plan.freq('box') || 500, -3 * a, 1.4, 'takes away the cardboard box', { problem: true }),
    },
    {
        id: 'nasal', label: 'nasal tone',
        words: words(String.raw`nasal\w*`),
        does: (plan, a) => plan.bell('Nasal', plan.freq('nasal') || 1000, -2.5 * a, 1.5, 'eases the nasal honk', { problem: true }),
    },
    {
        id: 'harsh', label: 'harshness', rulesOut: ['drive'],
        words: words(String.raw`harsh(?:ness)?`, 'shrill', 'piercing', 'brittle', String.raw`ice\s*-?\s*picky?`, 'fizz(?:y)?', String.raw`ear\s*-?\s*fatigu\w*`, 'strident', 'abrasive'),
        does: (plan, a) => {
            plan.bell('Harsh', plan.freq('harsh') || 3000, -2.5 * a, 1.5, 'softens the bite', { problem: true });
            if (plan.source.family === 'vocal' || plan.source.family === 'voice') plan.deEss(plan.freq('sibilance'), 3.5 * a);
        },
    },
    {
        id: 'room', label: 'too much room', rulesOut: ['reverb', 'delay'], explainAlways: true,
        words: words(String.raw`room(?:y|iness)`, String.raw`echo(?:e)?y`, 'reverberant', String.raw`(?:too\s+much|a\s+lot\s+of|lots\s+of|heavy)\s+(?:room|reverb|ambien\w*|echo)(?:\s+sound)?`,
            String.raw`room\s+(?:recording|recorded|tone|noise|reflections?|ring(?:ing)?|sound\s+(?:in|on)\s+the\s+recording)`, String.raw`recorded\s+in\s+(?:a|an|my|the)\s+(?:[a-z]+\s+){0,2}(?:room|bedroom|kitchen|bathroom|hall|church|closet|garage)`,
            String.raw`(?:remove|reduce|tame|kill|fix|dry\s+up|clean\s+up|get\s+rid\s+of)\s+(?:the\s+|a\s+|my\s+|this\s+)?(?:room|reverb|echo|ambience)(?:\s+(?:sound|reverb|tone))?`,
            'untreated', 'reflections'),
        does: (plan, a) => {
            plan.gateClean({ threshold: -45, attack: 2, hold: 50, release: 200, range: -12 }, 'room');
            plan.bell('Room', plan.freq('box') || 450, -2 * a, 1.4, 'eases the room\'s ring', { problem: true });
        },
    },
    {
        id: 'noise', label: 'noise', rulesOut: ['drive'],
        words: words(String.raw`nois(?:e(?!\s+gate)|y|iness)`, String.raw`hiss(?:y|ing)?`, String.raw`buzz(?:y|ing)?`, String.raw`bleed(?:ing)?`, 'spill', String.raw`crackl\w*`, String.raw`fan\s+noise`),
        does: (plan, a, hit) => {
            // A cymbal's hiss is its sizzle: gating it would chop the tails.
            if (plan.source.id === 'hats' || plan.source.id === 'overheads') {
                plan.bell('Sizzle', 9000, -2.5 * a, 1.0, 'tames the hiss and sizzle of the cymbals', { problem: true });
                return;
            }
            const spill = /bleed|spill/.test(hit.text) || plan.source.family === 'drums';
            plan.gateClean(spill ? { threshold: -30, attack: 0.5, hold: 30, release: 80, range: -40 } : { threshold: -50, attack: 2, hold: 50, release: 150, range: -20 }, spill ? 'spill' : 'noise');
            plan.limitShelfBoost(1, 'the top is not lifted, which would lift the hiss too');
            if (!spill && /hiss|nois/.test(hit.text)) plan.note('A gate only quiets the pauses; hiss under the sound itself needs a noise-reduction plug-in before this chain.');
        },
    },
    {
        id: 'hum', label: 'hum',
        words: words(String.raw`hum(?:s|ming)?`, 'mains', String.raw`ground\s+loop`, String.raw`electrical\s+buzz`),
        does: (plan, a, hit, numbers) => {
            const mains = numbers.mainsHz || 50;
            if (plan.source.family !== 'bass' && plan.source.family !== 'drums' && plan.source.family !== 'mix') plan.raiseHighPass(Math.round(mains * 1.6 / 10) * 10, `sits above the ${mains} Hz hum`);
            // A high-pass above the hum takes it away; only what lies above needs a notch.
            if (plan.highPass.hz * 0.9 > mains) plan.highPass.why += ' and the mains hum below it';
            else plan.bell('Hum', mains, -12, 10, `notches out the ${mains} Hz hum`, { problem: true, exact: true });
            plan.bell('Hum Harmonic', mains * 2, -8, 10, `notches out the hum's ${mains * 2} Hz harmonic`, { problem: true, exact: true });
            if (!numbers.mainsHz) plan.note('It takes the hum as 50 Hz mains, as in Europe; say "60 Hz hum" for American mains.');
        },
    },
    {
        id: 'thin', label: 'thinness',
        words: words(String.raw`thin(?:ner|ness)?(?!\s+(?:it|them|out))`, 'weak', 'tinny', String.raw`lacks?\s+(?:body|weight|low\s+end)`, String.raw`needs?\s+(?:more\s+)?(?:body|weight)`),
        does: (plan, a) => plan.lowBoost('body', 2 * a, 'adds the body it lacks'),
    },
    {
        id: 'dull', label: 'dullness', rulesOut: ['dark'],
        words: words('dull', 'lifeless', 'muffled', 'smothered', String.raw`lacks?\s+(?:presence|clarity|top|sparkle|air)`),
        does: (plan, a) => {
            plan.highBoost('presence', 2 * a, 'brings back its presence');
            plan.airBoost(2 * a, 'opens the top');
        },
    },
    {
        id: 'buried', label: 'getting lost in the mix', rulesOut: ['reverb'],
        words: words('buried', String.raw`lost\s+in\s+the\s+mix`, String.raw`gets?\s+lost`, String.raw`getting\s+lost`, 'drowned', 'drowning', 'masked',
            String.raw`(?:doesn'?t|does\s+not|won'?t|can'?t)\s+cut\s+through`, String.raw`not\s+cutting\s+through`, String.raw`sits?\s+(?:too\s+far\s+)?back`, String.raw`too\s+far\s+back`, String.raw`too\s+quiet`),
        does: (plan, a) => {
            plan.highBoost('presence', 2.5 * a, 'lifts the definition that carries it through the mix');
            plan.want('compression');
            plan.compress({ ratio: 4, attack: 5, release: 60 }, 'even');
        },
    },
    {
        id: 'uneven', label: 'uneven level',
        words: words('uneven', 'inconsistent', String.raw`jumps?\s+(?:around|in\s+level)`, String.raw`all\s+over\s+the\s+place`, 'peaky', String.raw`up\s+and\s+down`),
        does: (plan) => { plan.want('compression'); plan.compress({ ratio: 4, attack: 5, release: 60 }, 'even'); },
    },
];

// ---------------------------------------------------------------- goals

const GOALS = [
    {
        id: 'dynamics', label: 'dynamics kept', title: 'dynamic',
        words: words(String.raw`keep(?:s|ing)?\s+(?:the\s+|its\s+|my\s+)?(?:dynamics|transients|peaks)`, String.raw`dynamics\s+(?:kept|intact|preserved)`, 'dynamic',
            String.raw`not\s+(?:too\s+)?(?:squash\w*|crush\w*|slam\w*|over-?\s?compress\w*|smash\w*|limited)`),
        does: (plan) => { plan.keepDynamics = true; },
    },
    {
        id: 'crack', label: 'crack', title: 'cracking',
        words: words(String.raw`crack(?:s|y|ing)?`, String.raw`snap(?:py|s)?`, 'rimshots?', 'whip', String.raw`click(?:s|y)?`, String.raw`beaters?`),
        does: (plan, a) => {
            plan.highBoost('crack', 3 * a, 'gives the attack its crack', 1.2);
            if (plan.source.id === 'snare') plan.lowBoost('body', 1.5 * a, 'keeps its body under the crack');
            plan.want('compression');
            plan.compress({ attack: 25, release: 60, ratio: 4 }, 'punch');
        },
    },
    {
        id: 'punch', label: 'punch', title: 'punchy',
        words: words(String.raw`punch(?:y|ier|iness)?`, String.raw`impact\w*`, String.raw`hits?\s+hard(?:er)?`, String.raw`knock(?:s|y)?`, String.raw`thump(?:y|ing)?`),
        does: (plan, a) => {
            plan.want('compression');
            plan.compress({ attack: 25, release: 90, ratio: 4 }, 'punch');
            if (plan.freq('punch')) plan.lowBoost('punch', 2 * a, 'adds the thump of each hit');
        },
    },
    {
        id: 'air', label: 'air', title: 'airy',
        words: words(String.raw`air(?:y|iness)?`, String.raw`sparkl\w*`, String.raw`silk(?:y|en)?`, 'sheen', 'shimmery', String.raw`top\s+end`, 'highs'),
        does: (plan, a) => plan.airBoost(3 * a, 'adds air'),
    },
    {
        id: 'warm', label: 'warmth', title: 'warm',
        words: words(String.raw`warm(?:th|er|ing)?`, 'cosy', 'cozy', String.raw`rich(?:er|ness)?`, 'intimate', String.raw`round(?:er|ed)?`),
        does: (plan, a) => {
            plan.lowBoost('body', 1.5 * a, 'adds warmth', 0.8);
            plan.shelf('high', 10000, -1 * a, 'softens the top');
            if (plan.source.family !== 'mix' && plan.source.family !== 'drums') plan.saturate('tape', 15 * a, 50, 'a little harmonic warmth and density, not audible distortion', { onlyIfFree: true });
        },
    },
    {
        id: 'body', label: 'body', title: 'full',
        words: words('body', String.raw`full(?:er|ness)?`, String.raw`fat(?:ter)?`, String.raw`thick(?:er|en)?`, 'weight', 'heft', String.raw`beef(?:y|ier)?`,
            String.raw`low\s+end`, String.raw`bottom(?:\s+end)?`, 'lows'),
        does: (plan, a) => plan.lowBoost('body', 2 * a, 'adds body'),
    },
    {
        id: 'translate', label: 'translation on small speakers',
        words: words(String.raw`translat\w*`, String.raw`(?:small|phone|laptop|tiny|cheap)\s+speakers?`, 'earbuds', String.raw`on\s+(?:a\s+|the\s+|my\s+)?(?:phones?|laptops?)(?:\s+speakers?)?`),
        does: (plan, a) => {
            // Low notes reach small speakers through their harmonics.
            if (plan.source.family === 'bass') plan.saturate('tape', 30 * a, 100, 'harmonics that let the low notes be heard on small speakers');
            else plan.highBoost('presence', 1.5 * a, 'keeps it clear on small speakers');
        },
    },
    {
        id: 'bright', label: 'brightness', title: 'bright',
        words: words(String.raw`bright(?:er|en|ness)?`, String.raw`crisp(?:er|y)?`, String.raw`presen(?:ce|t)`, String.raw`clear(?:er)?`, 'clarity', String.raw`defin(?:ed|ition)`, String.raw`articulat\w*`, String.raw`cut(?:s|ting)?\s+through`, String.raw`intelligib\w*`),
        does: (plan, a) => plan.highBoost('presence', 2 * a, 'adds presence'),
    },
    {
        id: 'dark', label: 'darkness', title: 'dark',
        words: words(String.raw`dark(?:er|en)?`, String.raw`mellow(?:er)?`, String.raw`rolled[\s-]off`, String.raw`soft\s+top`),
        // A bass's top starts lower than a voice's or a cymbal's.
        does: (plan, a) => plan.shelf('high', plan.source.family === 'bass' ? 3000 : 8000, -3 * a, 'darkens the top'),
    },
    {
        id: 'glue', label: 'glue', title: 'glued',
        words: words(String.raw`glue(?:d|y)?`, 'cohesive', 'cohesion', 'together', 'gel'),
        does: (plan) => { plan.want('compression'); plan.compress({ ratio: 2, attack: 30, release: 150, threshold: -12 }, 'glue'); },
    },
    {
        id: 'even', label: 'even level', title: 'upfront',
        words: words(String.raw`even(?:ly)?`, 'consistent', 'controlled', 'steady', 'upfront', String.raw`up\s+front`, String.raw`in\s+your\s+face`, 'forward', String.raw`sits?\s+(?:on\s+top|in(?:\s+the\s+mix)?)`, String.raw`on\s+top\s+of\s+the\s+mix`),
        does: (plan) => { plan.want('compression'); plan.compress({ ratio: 4, attack: 5, release: 60 }, 'even'); },
    },
    {
        id: 'gentle', label: 'a gentle touch', title: 'gentle',
        words: words('gentle', 'subtle', 'light', 'smooth', 'natural', 'transparent', 'soft', 'musical', 'polite'),
        does: (plan) => { plan.gentle = true; },
    },
    {
        id: 'heavy', label: 'heavy processing', title: 'heavy',
        words: words('heavy', 'aggressive', String.raw`squash(?:ed|y)?`, String.raw`crush(?:ed)?`, String.raw`slam(?:med)?`, String.raw`smash(?:ed)?`, 'brutal', 'djent', 'metal'),
        does: (plan) => {
            plan.heavy = true;
            if (plan.source.family === 'guitar' || plan.source.family === 'bass') plan.saturate('drive', 40, null, 'grit for a heavy sound');
        },
    },
    {
        id: 'loud', label: 'loudness', title: 'loud',
        words: words(String.raw`loud(?:er|ness)?`, 'competitive', String.raw`as\s+loud\s+as\s+possible`, 'club', 'streaming', 'spotify', String.raw`apple\s+music`, 'youtube', 'tidal', 'soundcloud', 'broadcast', 'lufs'),
        does: (plan, a, hit) => plan.aimLoudness(hit.text),
    },
    {
        id: 'lush', label: 'a lush space', title: 'spacious',
        words: words('lush', 'dreamy', String.raw`wash(?:y)?`, 'ambient', 'spacious', 'cinematic', 'ethereal', 'atmospheric', 'cavernous'),
        does: (plan, a) => { plan.want('reverb'); plan.scaleSpace(1.4 * Math.max(1, a)); },
    },
    {
        id: 'big', label: 'size', title: 'big',
        words: words(String.raw`big(?:ger)?`, 'huge', 'epic', 'massive', 'long', 'larger'),
        does: (plan, a) => plan.scaleSpace(1.4 * Math.max(1, a)),
    },
    {
        id: 'close', label: 'a close sound',
        words: words('short', 'small', String.raw`tight(?:er)?`, 'close', String.raw`dry-?ish`),
        does: (plan) => plan.scaleSpace(0.7),
    },
    {
        id: 'wide', label: 'width', title: 'wide',
        words: words(String.raw`wide(?:r|n)?`, 'width', String.raw`stereo(?!\s+bus)`, 'spread', String.raw`widen\w*`),
        does: (plan, a) => {
            if (plan.source.family === 'mix') plan.note('Width on a whole mix needs a stereo imager, which this chain does not place; it leaves the stereo image as it is.');
            else if (plan.source.family === 'bass' || plan.source.id === 'kick') plan.note(`The ${plan.source.label} stays in the centre: width down low weakens it on small speakers and in mono.`);
            else plan.modulate({ type: 'Chorus', rate: 0.5, depth: Math.round(35 * a), mix: plan.source.family === 'vocal' ? 15 : 25 }, 'width and movement without pulling focus');
        },
    },
    {
        id: 'dry', label: 'a dry sound', title: 'dry',
        words: words(String.raw`dry(?:er)?`, String.raw`bone\s+dry`),
        does: (plan) => plan.noDefaultSpace('the request asks for it dry'),
    },
];

// ---------------------------------------------------------------- effects asked for by name

// Saying one as unwanted ("no reverb") takes the stage away, whatever else asks for it.
const EFFECTS = [
    { id: 'eq', stage: 'eq', words: words(String.raw`eq(?:'?d|ing|s)?`, String.raw`equali[sz]\w*`, String.raw`tone\s+shap\w*`), does: (plan) => plan.want('eq', true) },
    {
        id: 'compression', stage: 'compression',
        words: words(String.raw`compress\w*`, String.raw`comp(?:s|ing)?`, '1176', String.raw`la-?2a`, 'opto', 'vca', 'dynamics'),
        does: (plan) => plan.want('compression', true),
    },
    {
        id: 'limiter', stage: 'limiter', words: words(String.raw`limit(?:er|ers|ing)?`, String.raw`maximi[sz]\w*`, 'brickwall', 'clipper', String.raw`soft\s+clip\w*`),
        does: (plan) => { plan.want('limiter', true); plan.aimLoudness(''); },
    },
    { id: 'gate', stage: 'gate', words: words(String.raw`(?:noise\s+)?gat(?:e|es|ing)`, String.raw`expan(?:der|sion)`), does: (plan) => plan.gateClean(null, 'asked') },
    {
        id: 'distortion', stage: 'saturation',
        words: words(String.raw`distort\w*`, String.raw`overdrive\w*`, String.raw`over-?driven`, 'drive', 'driven', String.raw`fuzz\w*`, String.raw`crunch\w*`, String.raw`grit(?:ty)?`, String.raw`dirt(?:y)?`, 'grind', 'grunge', String.raw`amp(?:\s+sim\w*)?`),
        does: (plan, a, hit) => plan.saturate('drive', (/fuzz/.test(hit.text) ? 60 : 40) * a, null, 'drive for grit and edge', { explicit: true }),
    },
    {
        id: 'saturation', stage: 'saturation',
        words: words(String.raw`saturat\w*`, 'tube', 'valve', String.raw`harmonics?`, String.raw`excit(?:er|e)`),
        does: (plan, a) => plan.saturate('tape', 18 * a, 50, 'harmonic density without audible distortion', { explicit: true }),
    },
    {
        id: 'modulation', stage: 'modulation',
        words: words(String.raw`chorus\w*`, String.raw`flang\w*`, String.raw`phas(?:er|ers|ing|ed)`, 'tremolo', 'vibrato', String.raw`modulat\w*`, 'ensemble', String.raw`wobbl\w*`, 'rotary', 'leslie'),
        does: (plan, a, hit) => {
            const type = /flang/.test(hit.text) ? 'Flanger' : /phas/.test(hit.text) ? 'Phaser' : /tremolo/.test(hit.text) ? 'Tremolo' : /vibrato/.test(hit.text) ? 'Vibrato' : /rotary|leslie/.test(hit.text) ? 'Rotary' : 'Chorus';
            const rate = { Flanger: 0.25, Phaser: 0.4, Tremolo: 4, Vibrato: 5, Rotary: 6, Chorus: 0.5 }[type];
            plan.modulate({ type, rate, depth: Math.round(35 * a), mix: type === 'Tremolo' || type === 'Vibrato' ? 100 : null }, 'movement and width', { explicit: true });
        },
    },
    {
        id: 'delay', stage: 'delay',
        words: words(String.raw`delays?`, String.raw`echo(?:es)?`, String.raw`repeats?`, String.raw`(?:quarter|eighth|dotted)(?:\s*-?\s*note)?(?:\s+eighth)?(?:\s+delay)?`, 'throws?'),
        does: (plan, a, hit) => plan.echo({ kind: /quarter/.test(hit.text) ? 'quarter' : /dotted/.test(hit.text) ? 'dotted' : /eighth/.test(hit.text) ? 'eighth' : 'tempo', feedback: 25, mix: null, highCut: 6000, amount: a }),
    },
    {
        id: 'reverb', stage: 'reverb',
        words: words(String.raw`reverbs?`, String.raw`verbs?`, String.raw`(?:concert\s+)?halls?`, 'plates?', 'chambers?', 'rooms?', String.raw`ambien(?:ce|t)`, 'space', 'cathedral', 'church',
            String.raw`spring(?:\s+reverb)?`, 'wet', 'tails?', 'arena', 'stadium'),
        does: (plan, a, hit) => {
            plan.want('reverb', true);
            const type = /hall|cathedral|church|arena|stadium/.test(hit.text) ? 'Hall' : /plate/.test(hit.text) ? 'Plate' : /room/.test(hit.text) ? 'Room'
                : /chamber/.test(hit.text) ? 'Chamber' : /spring/.test(hit.text) ? 'Spring' : null;
            if (type) plan.shapeSpace({ type });
            if (/cathedral|church|arena|stadium/.test(hit.text)) plan.scaleSpace(1.6);
            plan.spaceAmount(a);
        },
    },
];

// Things producers ask for that a chain of these effects cannot do: said, not quietly dropped.
const NOT_BUILT = [
    { id: 'pitch', words: words(String.raw`auto-?\s?tun\w*`, String.raw`pitch\s*-?\s*correct\w*`, 'melodyne', String.raw`in\s+tune`, String.raw`tun(?:e|ing)\s+(?:the|my|it)`, String.raw`t-?\s?pain`),
        sentence: 'Pitch correction is not one of this chain\'s effects; tune the part before the chain.' },
    { id: 'vocoder', words: words('vocoders?', String.raw`talk\s*-?\s*box(?:es)?`, 'robot(?:ic)?', String.raw`harmoni[sz]er`),
        sentence: 'A vocoder or harmoniser needs a plug-in of its own, which this chain does not place.' },
    { id: 'reverse', words: words(String.raw`revers(?:e|ed)\s+(?:reverb|verb|delay|echo)`, String.raw`swell(?:ing)?\s+reverb`),
        sentence: 'A reverse reverb is rendered backwards offline; no insert chain can play it live.' },
    { id: 'pitch-shift', words: words(String.raw`pitch\s*-?\s*shift\w*`, String.raw`octave\s+(?:up|down)`, String.raw`chipmunk`),
        sentence: 'Pitch shifting needs a plug-in of its own, which this chain does not place.' },
];

// The order the table is read in: a word taken by an earlier pass is not read again.
const PASSES = [
    { kind: 'not-built', entries: NOT_BUILT },
    { kind: 'style', entries: STYLES },
    { kind: 'problem', entries: PROBLEMS },
    { kind: 'source', entries: SOURCES },
    { kind: 'voice', entries: VOICE_KINDS },
    { kind: 'goal', entries: GOALS },
    { kind: 'effect', entries: EFFECTS },
];

// What the builder says it understands when it understands nothing.
const UNDERSTANDS = 'Tarvel builds a chain from what you say about the source (a vocal, a voice, drums or one drum, bass, guitar, keys, pads, the mix bus), '
    + 'its problems (mud, boom, boxiness, harshness, esses, room, noise, hum, a thin or dull sound), the goal (punch, crack, air, warmth, glue, width, loudness) '
    + 'and effects or styles by name (plate or hall reverb, slapback, telephone, lo-fi, gated reverb, shimmer, parallel compression, tape).';
const EXAMPLES = [
    'Warm lead vocal with a short plate and no harsh esses',
    'Punchy kick and a snare that cracks, with a gated reverb',
    'Clean up a boomy podcast voice recorded in an echoey room',
];

module.exports = { SOURCES, VOICE_KINDS, ANY, FILTER_SOURCES, STYLES, PROBLEMS, GOALS, EFFECTS, NOT_BUILT, PASSES, UNDERSTANDS, EXAMPLES };
