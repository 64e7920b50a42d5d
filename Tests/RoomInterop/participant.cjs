// A participant built on @livekit/rtc-node, a room client none of us wrote:
// it joins the local media server with the call's shared key, sends a sine
// tone and reports, once a second, the strongest frequency it hears from the
// others. Used by the interop check (scripts/interop.sh), never by the app.
//
//   node participant.cjs <ws url> <token> <shared key text> <frequency> <seconds>
//
// Prints one JSON object per line: {"event":"connected"}, {"event":"subscribed"},
// {"heard":<Hz>,"samples":<count>}, {"event":"done"} or {"error":"..."}.

'use strict';

const {
  AudioFrame, AudioSource, AudioStream, LocalAudioTrack, Room, RoomEvent, TrackKind,
  TrackPublishOptions, TrackSource, dispose,
} = require('@livekit/rtc-node');

const [url, token, keyText, frequencyText, secondsText] = process.argv.slice(2);
const frequency = Number(frequencyText);
const seconds = Number(secondsText || 20);
const rate = 48000;

function say(object) {
  process.stdout.write(JSON.stringify(object) + '\n');
}

// The strongest frequency between 200 and 2000 Hz, to 2 Hz (Goertzel).
function dominantFrequency(samples) {
  let best = 0;
  let bestPower = -1;
  for (let f = 200; f <= 2000; f += 2) {
    const c = 2 * Math.cos((2 * Math.PI * f) / rate);
    let s1 = 0;
    let s2 = 0;
    for (let i = 0; i < samples.length; i++) {
      const s0 = samples[i] + c * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    const power = s1 * s1 + s2 * s2 - c * s1 * s2;
    if (power > bestPower) {
      bestPower = power;
      best = f;
    }
  }
  return best;
}

async function listen(track) {
  const stream = new AudioStream(track, rate, 1);
  let window = [];
  let total = 0;
  let lastReport = Date.now();
  for await (const frame of stream) {
    for (let i = 0; i < frame.data.length; i++) window.push(frame.data[i] / 32768);
    total += frame.data.length;
    if (window.length > rate) window = window.slice(window.length - rate);
    if (Date.now() - lastReport >= 1000 && window.length >= rate / 2) {
      lastReport = Date.now();
      say({ heard: dominantFrequency(window), samples: total });
    }
  }
}

async function main() {
  const room = new Room();
  room.on(RoomEvent.TrackSubscribed, (track) => {
    if (track.kind !== TrackKind.KIND_AUDIO) return;
    say({ event: 'subscribed' });
    listen(track).catch((e) => say({ error: String(e) }));
  });
  room.on(RoomEvent.EncryptionError, (e) => say({ error: 'encryption: ' + String(e) }));

  await room.connect(url, token, {
    autoSubscribe: true,
    dynacast: false,
    encryption: {
      keyProviderOptions: { sharedKey: new TextEncoder().encode(keyText) },
      encryptionType: 1, // GCM
    },
  });
  say({ event: 'connected' });

  const source = new AudioSource(rate, 1);
  const track = LocalAudioTrack.createAudioTrack('tone', source);
  const options = new TrackPublishOptions();
  options.source = TrackSource.SOURCE_MICROPHONE;
  await room.localParticipant.publishTrack(track, options);

  const chunk = rate / 100; // 10 ms
  let phase = 0;
  const end = Date.now() + seconds * 1000;
  while (Date.now() < end) {
    const data = new Int16Array(chunk);
    for (let i = 0; i < chunk; i++) {
      data[i] = Math.round(0.4 * 32767 * Math.sin(phase));
      phase += (2 * Math.PI * frequency) / rate;
    }
    await source.captureFrame(new AudioFrame(data, rate, 1, chunk));
  }
  await room.disconnect();
  say({ event: 'done' });
}

main()
  .catch((e) => say({ error: String(e && e.stack ? e.stack : e) }))
  .finally(async () => {
    await dispose();
    process.exit(0);
  });
