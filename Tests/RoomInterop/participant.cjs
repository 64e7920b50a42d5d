// A participant built on @livekit/rtc-node, a room client none of us wrote:
// it joins the local media server with the call's shared key, sends a sine
// tone and a picture of one colour, and reports, once a second, the loudness
// and strongest frequency it hears from the others and the mean colour and
// size of the last picture it sees. Used by the interop check, never by the app.
//
//   node participant.cjs <ws url> <token> <shared key text> <frequency> <seconds> <r,g,b>
//
// Prints one JSON object per line: {"event":"connected"},
// {"event":"subscribed","kind":"audio"|"video"},
// {"heard":<Hz>,"level":<rms 0..1>,"purity":<0..1>,"samples":<count>},
// {"picture":[r,g,b],"width":<w>,"height":<h>,"pictures":<count>},
// {"event":"done"} or {"error":"..."}.

'use strict';

const {
  AudioFrame, AudioSource, AudioStream, LocalAudioTrack, LocalVideoTrack, Room, RoomEvent, TrackKind,
  TrackPublishOptions, TrackSource, VideoBufferType, VideoFrame, VideoSource, VideoStream, dispose,
} = require('@livekit/rtc-node');

const [url, token, keyText, frequencyText, secondsText, colourText] = process.argv.slice(2);
const frequency = Number(frequencyText);
const seconds = Number(secondsText || 20);
const colour = (colourText || '0,200,0').split(',').map(Number);
const rate = 48000;
const width = 320;
const height = 180;

function say(object) {
  process.stdout.write(JSON.stringify(object) + '\n');
}

// The strongest frequency between 200 and 2000 Hz, to 2 Hz (Goertzel), and
// its power.
function dominant(samples) {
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
  return { frequency: best, power: bestPower };
}

// The share of the window's energy at that frequency: near 1 for a sine,
// near 0 for noise (a decoder's output for frames it could not read is loud
// noise whose strongest frequency is anywhere).
function purity(samples, power) {
  let energy = 0;
  for (const s of samples) energy += s * s;
  return energy > 0 ? Math.min(1, (2 * power) / (samples.length * energy)) : 0;
}

function rms(samples) {
  let sum = 0;
  for (const s of samples) sum += s * s;
  return samples.length ? Math.sqrt(sum / samples.length) : 0;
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
      const strongest = dominant(window);
      say({ heard: strongest.frequency, level: rms(window), purity: purity(window, strongest.power), samples: total });
    }
  }
}

async function watch(track) {
  const stream = new VideoStream(track);
  let count = 0;
  let lastReport = 0;
  for await (const event of stream) {
    ++count;
    if (Date.now() - lastReport < 1000) continue;
    lastReport = Date.now();
    const rgba = event.frame.convert(VideoBufferType.RGBA);
    const mean = [0, 0, 0];
    const pixels = rgba.width * rgba.height;
    for (let i = 0; i < pixels; i++) for (let c = 0; c < 3; c++) mean[c] += rgba.data[i * 4 + c];
    say({ picture: mean.map((v) => Math.round(v / pixels)), width: rgba.width, height: rgba.height, pictures: count });
  }
}

async function sendTone(source, end) {
  const chunk = rate / 100; // 10 ms
  let phase = 0;
  while (Date.now() < end) {
    const data = new Int16Array(chunk);
    for (let i = 0; i < chunk; i++) {
      data[i] = Math.round(0.4 * 32767 * Math.sin(phase));
      phase += (2 * Math.PI * frequency) / rate;
    }
    await source.captureFrame(new AudioFrame(data, rate, 1, chunk));
  }
}

async function sendPicture(source, end) {
  const data = new Uint8Array(width * height * 4);
  for (let i = 0; i < width * height; i++) data.set([colour[0], colour[1], colour[2], 255], i * 4);
  while (Date.now() < end) {
    source.captureFrame(new VideoFrame(data, width, height, VideoBufferType.RGBA));
    await new Promise((resolve) => setTimeout(resolve, 66));
  }
}

async function main() {
  const room = new Room();
  room.on(RoomEvent.TrackSubscribed, (track) => {
    if (track.kind === TrackKind.KIND_AUDIO) {
      say({ event: 'subscribed', kind: 'audio' });
      listen(track).catch((e) => say({ error: String(e) }));
    } else if (track.kind === TrackKind.KIND_VIDEO) {
      say({ event: 'subscribed', kind: 'video' });
      watch(track).catch((e) => say({ error: String(e) }));
    }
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

  const audio = new AudioSource(rate, 1);
  const microphone = new TrackPublishOptions();
  microphone.source = TrackSource.SOURCE_MICROPHONE;
  await room.localParticipant.publishTrack(LocalAudioTrack.createAudioTrack('tone', audio), microphone);
  const video = new VideoSource(width, height);
  const camera = new TrackPublishOptions();
  camera.source = TrackSource.SOURCE_CAMERA;
  await room.localParticipant.publishTrack(LocalVideoTrack.createVideoTrack('picture', video), camera);

  const end = Date.now() + seconds * 1000;
  await Promise.all([sendTone(audio, end), sendPicture(video, end)]);
  await room.disconnect();
  say({ event: 'done' });
}

main()
  .catch((e) => say({ error: String(e && e.stack ? e.stack : e) }))
  .finally(async () => {
    await dispose();
    process.exit(0);
  });
