#!/usr/bin/env bash
# Builds a static ffmpeg.exe for 64-bit Windows (mingw-w64) from Debian's own source packages of ffmpeg,
# x264 and x265, once, into a cache outside the clone, and prints the folder that holds it as the last
# line of its output (on stdout; the build's own output goes to stderr):
#   dir=$(bash tools/build-ffmpeg-windows.sh | tail -n 1)
#   "$dir/bin/ffmpeg.exe", its licences in "$dir/licenses", Debian's sources in "$dir/sources"
#   bash tools/build-ffmpeg-windows.sh --print-prefix   prints it only if already built, else fails
# The cache is $VMC_FFMPEG_WINDOWS_CACHE, or else ~/.cache/vellmoor-movie-converter/ffmpeg-windows. Each
# build lives in a folder named after the three source versions and a hash of everything that shapes
# it, so a changed configure line or toolchain builds afresh beside the old one. The build takes about 7
# minutes on two idle cores (15 processor minutes).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tools/third-party.sh
source "$repo/tools/third-party.sh"

print_only=$(third_party_print_only "$@") || exit 2

cache=${VMC_FFMPEG_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vellmoor-movie-converter/ffmpeg-windows}
host=x86_64-w64-mingw32

if [ $print_only = 0 ]; then
    bash "$repo/tools/install-deps.sh" dpkg-dev make nasm pkg-config cmake ninja-build xz-utils \
        debian-archive-keyring g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 >&2
fi
# The versions of the binary packages this machine's apt offers: the native ffmpeg the tests compare
# with is the very release that is built for Windows.
versions=()
for package in ffmpeg:ffmpeg x264:libx264-dev x265:libx265-dev; do
    version=$(debian_source_version "${package#*:}") ||
        { echo "apt knows no ${package#*:}, so its source version is unknown; run apt-get update" >&2; exit 1; }
    versions+=("${package%%:*}=$version")
done

# Only what the program asks of the encoder: its three codecs' encoders and containers, and decoders for
# the video and sound that .mp4, .mov and .wmv files commonly hold. No network, devices or players, and
# nothing the configure script would find on the build machine by itself.
ffmpeg_options=(
    --enable-gpl --enable-libx264 --enable-libx265
    --disable-everything --disable-autodetect --disable-network --disable-doc --disable-debug
    --disable-ffplay --disable-ffprobe --enable-w32threads
    --enable-protocol=file,pipe
    --enable-demuxer=mov,asf,avi,matroska,mpegts,mpegps,m4v,h264,hevc,aac,mp3,wav
    --enable-muxer=mp4,mov
    --enable-encoder=libx264,libx265,prores,prores_aw,prores_ks,aac,ac3,pcm_s16le
    --enable-decoder=h264,hevc,mpeg4,mpeg2video,mpeg1video,h263,msmpeg4v1,msmpeg4v2,msmpeg4v3,wmv1,wmv2,wmv3
    --enable-decoder=wmv3image,vc1,vc1image,mjpeg,prores,dnxhd,dvvideo,rawvideo,qtrle,v210,vp8,vp9
    --enable-decoder=aac,aac_latm,mp3,mp3float,mp2,ac3,eac3,alac,flac,opus,vorbis,wmav1,wmav2,wmapro
    --enable-decoder=wmalossless,wmavoice,pcm_s16le,pcm_s16be,pcm_s24le,pcm_s24be,pcm_s32le,pcm_s32be
    --enable-decoder=pcm_f32le,pcm_f32be,pcm_u8,pcm_alaw,pcm_mulaw,adpcm_ima_qt,adpcm_ms
    --enable-parser=h264,hevc,mpeg4video,mpegvideo,vc1,aac,aac_latm,ac3,mpegaudio,mjpeg,vp8,vp9,opus,vorbis,flac
    --enable-bsf=aac_adtstoasc,h264_mp4toannexb,hevc_mp4toannexb,vp9_superframe
    --enable-filter=scale,format,aformat,aresample,null,anull,setsar,setpts,asetpts,trim,atrim
)
x264_options=(--enable-static --disable-cli --disable-opencl --disable-avs --disable-swscale --disable-lavf
    --disable-ffms --disable-gpac --disable-lsmash --enable-strip)
x265_options=(-DENABLE_SHARED=OFF -DENABLE_CLI=OFF -DENABLE_ASSEMBLY=ON -DENABLE_LIBNUMA=OFF
    -DENABLE_PIC=OFF -DCMAKE_BUILD_TYPE=Release)

hash=$( { printf '%s\n' "${versions[@]}" "${ffmpeg_options[@]}" -- "${x264_options[@]}" -- "${x265_options[@]}"
    x86_64-w64-mingw32-gcc-posix --version | head -n 1; } | sha256sum | cut -c1-12)
ffmpeg_version=${versions[0]#*=}
ffmpeg_version=${ffmpeg_version#*:}
key=${ffmpeg_version%%[+~-]*}-$hash
top=$cache/$key
prefix=$top/prefix
stamp=$top/complete

built() { [ -f "$stamp" ] && [ -f "$prefix/bin/ffmpeg.exe" ]; }
third_party_cache_lock "$cache" "$key" "$prefix" "$print_only" built

echo "Building ffmpeg.exe for $host from ${versions[*]} into $prefix" >&2
started=$(date +%s)
# Everything from here on at the lowest priority: tests run beside it.
renice -n 19 -p $$ >/dev/null
rm -rf "$top"  # whatever an interrupted run left
work=$top/work
deps=$work/deps
mkdir -p "$work/build" "$work/src" "$deps" "$prefix/bin" "$prefix/licenses" "$prefix/sources"
# The exact sources, as Debian publishes them, are what the licences' source offer points at.
debian_source_fetch "$work" "$prefix/sources" "${versions[@]}"
for name in ffmpeg x264 x265; do
    # Unpacking applies Debian's patches; apt has checked the files against the signed index already.
    dpkg-source --no-check -x "$prefix/sources/${name}_"*.dsc "$work/src/$name" >&2
done

jobs=2
export CC=$host-gcc-posix CXX=$host-g++-posix

cd "$work/build" && mkdir x264 x265 ffmpeg
(cd x264 && "$work/src/x264/configure" --host=$host --cross-prefix=$host- --prefix="$deps" \
    "${x264_options[@]}" && make -j$jobs && make install-lib-static) >&2

# The 8-bit library alone: the program hands x265 8-bit pictures only.
(cd x265 && cmake -G Ninja "$work/src/x265/source" -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=x86_64 \
    -DCMAKE_C_COMPILER=$CC -DCMAKE_CXX_COMPILER=$CXX -DCMAKE_RC_COMPILER=$host-windres \
    -DCMAKE_ASM_NASM_COMPILER=nasm -DCMAKE_INSTALL_PREFIX="$deps" "${x265_options[@]}" &&
    ninja -j$jobs && ninja install) >&2
# x265's pkg-config file asks for the shared GCC runtime, which a static program cannot take.
sed -i -e 's/ -lgcc_s//g' -e 's/^Libs.private:.*/Libs.private: -lstdc++ -lpthread/' "$deps/lib/pkgconfig/x265.pc"

cd ffmpeg
PKG_CONFIG_LIBDIR=$deps/lib/pkgconfig "$work/src/ffmpeg/configure" --prefix="$work/ffmpeg-prefix" \
    --arch=x86_64 --target-os=mingw32 --cross-prefix=$host- --cc=$CC --cxx=$CXX \
    --pkg-config=pkg-config --pkg-config-flags=--static \
    --extra-cflags="-I$deps/include" --extra-ldflags="-L$deps/lib -static" \
    --extra-libs="-lstdc++ -lpthread" "${ffmpeg_options[@]}" >&2
make -j$jobs >&2
$host-strip -o "$prefix/bin/ffmpeg.exe" ffmpeg.exe

cp "$work/src/ffmpeg/COPYING.GPLv2" "$prefix/licenses/FFmpeg-COPYING.GPLv2.txt"
cp "$work/src/ffmpeg/LICENSE.md" "$prefix/licenses/FFmpeg-LICENSE.md"
cp "$work/src/x264/COPYING" "$prefix/licenses/x264-COPYING.txt"
cp "$work/src/x265/COPYING" "$prefix/licenses/x265-COPYING.txt"
for name in ffmpeg x264 x265; do
    cp "$work/src/$name/debian/copyright" "$prefix/licenses/$name-debian-copyright.txt"
done
printf '%s\n' "${versions[@]}" >"$prefix/sources/versions.txt"
cd "$top"
rm -rf "$work"
printf 'ffmpeg.exe from %s, built %s in %d min\n' "${versions[*]}" "$(date -u +%FT%TZ)" \
    $((($(date +%s) - started) / 60)) >"$stamp"
cat "$stamp" >&2
echo "$prefix"
