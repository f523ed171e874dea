// Conversion of numeric tokens into integer_item and real_item values: the
// integer rules, the real grammar and the decimal-to-binary32 steps that the
// stored series were loaded with. Pure and allocation-free: every value of a
// series passes through here once.
//
// A real_item value is converted in numbered steps, the comments below and
// in real_token.h (which holds the walk and the steps a series value takes,
// inline for the value scan) say which:
//   1. the grammar: [sign] mantissa [exponent];
//   2. the significant digits (27 used, the rest keep their place value),
//      n, F, E, m = n + E - F and k = E - F + max(0, n - 27);
//   3. zero without significant digits, and the out-of-range cases that
//      need no arithmetic (a five-digit exponent, m <= -46, m >= 40);
//   4. M from the used digits, P the power of ten, V = M * P in double;
//   5. V against the binary32 ranges: overflow, nearest binary32, a
//      multiple of 2^-149 (ties away from zero), underflow;
//   6-7. an overflow fails, an underflow is zero; the sign comes last.
//
// The steps round on purpose where a correctly rounded conversion would not
// (27 digits kept, M built in double precision, a table power of ten), so
// every product and sum below must be rounded to double on its own: the
// build turns off fused multiply-add, and excess precision is refused here.
#include "textio/convert.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "textio/characters.h"
#include "textio/real_token.h"

static_assert(FLT_EVAL_METHOD == 0, "each double operation must round to double precision");

namespace textio {
namespace detail {

// The double nearest to 10^k (ties to even, so 10^23 takes the even
// neighbour).
const double pow10_nearest[pow10_last - pow10_first + 1] = {
    0x1.244ce242c5561p-153,   // 1e-46
    0x1.6d601ad376ab9p-150,   // 1e-45
    0x1.c8b8218854567p-147,   // 1e-44
    0x1.1d7314f534b61p-143,   // 1e-43
    0x1.64cfda3281e39p-140,   // 1e-42
    0x1.be03d0bf225c7p-137,   // 1e-41
    0x1.16c262777579cp-133,   // 1e-40
    0x1.5c72fb1552d83p-130,   // 1e-39
    0x1.b38fb9daa78e4p-127,   // 1e-38
    0x1.1039d428a8b8fp-123,   // 1e-37
    0x1.54484932d2e72p-120,   // 1e-36
    0x1.a95a5b7f87a0fp-117,   // 1e-35
    0x1.09d8792fb4c49p-113,   // 1e-34
    0x1.4c4e977ba1f5cp-110,   // 1e-33
    0x1.9f623d5a8a733p-107,   // 1e-32
    0x1.039d665896880p-103,   // 1e-31
    0x1.4484bfeebc2a0p-100,   // 1e-30
    0x1.95a5efea6b347p-97,    // 1e-29
    0x1.fb0f6be506019p-94,    // 1e-28
    0x1.3ce9a36f23c10p-90,    // 1e-27
    0x1.8c240c4aecb14p-87,    // 1e-26
    0x1.ef2d0f5da7dd9p-84,    // 1e-25
    0x1.357c299a88ea7p-80,    // 1e-24
    0x1.82db34012b251p-77,    // 1e-23
    0x1.e392010175ee6p-74,    // 1e-22
    0x1.2e3b40a0e9b4fp-70,    // 1e-21
    0x1.79ca10c924223p-67,    // 1e-20
    0x1.d83c94fb6d2acp-64,    // 1e-19
    0x1.2725dd1d243acp-60,    // 1e-18
    0x1.70ef54646d497p-57,    // 1e-17
    0x1.cd2b297d889bcp-54,    // 1e-16
    0x1.203af9ee75616p-50,    // 1e-15
    0x1.6849b86a12b9bp-47,    // 1e-14
    0x1.c25c268497682p-44,    // 1e-13
    0x1.19799812dea11p-40,    // 1e-12
    0x1.5fd7fe1796495p-37,    // 1e-11
    0x1.b7cdfd9d7bdbbp-34,    // 1e-10
    0x1.12e0be826d695p-30,    // 1e-9
    0x1.5798ee2308c3ap-27,    // 1e-8
    0x1.ad7f29abcaf48p-24,    // 1e-7
    0x1.0c6f7a0b5ed8dp-20,    // 1e-6
    0x1.4f8b588e368f1p-17,    // 1e-5
    0x1.a36e2eb1c432dp-14,    // 1e-4
    0x1.0624dd2f1a9fcp-10,    // 1e-3
    0x1.47ae147ae147bp-7,     // 1e-2
    0x1.999999999999ap-4,     // 1e-1
    0x1.0000000000000p+0,     // 1e0
    0x1.4000000000000p+3,     // 1e1
    0x1.9000000000000p+6,     // 1e2
    0x1.f400000000000p+9,     // 1e3
    0x1.3880000000000p+13,    // 1e4
    0x1.86a0000000000p+16,    // 1e5
    0x1.e848000000000p+19,    // 1e6
    0x1.312d000000000p+23,    // 1e7
    0x1.7d78400000000p+26,    // 1e8
    0x1.dcd6500000000p+29,    // 1e9
    0x1.2a05f20000000p+33,    // 1e10
    0x1.74876e8000000p+36,    // 1e11
    0x1.d1a94a2000000p+39,    // 1e12
    0x1.2309ce5400000p+43,    // 1e13
    0x1.6bcc41e900000p+46,    // 1e14
    0x1.c6bf526340000p+49,    // 1e15
    0x1.1c37937e08000p+53,    // 1e16
    0x1.6345785d8a000p+56,    // 1e17
    0x1.bc16d674ec800p+59,    // 1e18
    0x1.158e460913d00p+63,    // 1e19
    0x1.5af1d78b58c40p+66,    // 1e20
    0x1.b1ae4d6e2ef50p+69,    // 1e21
    0x1.0f0cf064dd592p+73,    // 1e22
    0x1.52d02c7e14af6p+76,    // 1e23
    0x1.a784379d99db4p+79,    // 1e24
    0x1.08b2a2c280291p+83,    // 1e25
    0x1.4adf4b7320335p+86,    // 1e26
    0x1.9d971e4fe8402p+89,    // 1e27
    0x1.027e72f1f1281p+93,    // 1e28
    0x1.431e0fae6d721p+96,    // 1e29
    0x1.93e5939a08ceap+99,    // 1e30
    0x1.f8def8808b024p+102,   // 1e31
    0x1.3b8b5b5056e17p+106,   // 1e32
    0x1.8a6e32246c99cp+109,   // 1e33
    0x1.ed09bead87c03p+112,   // 1e34
    0x1.3426172c74d82p+116,   // 1e35
    0x1.812f9cf7920e3p+119,   // 1e36
    0x1.e17b84357691bp+122,   // 1e37
    0x1.2ced32a16a1b1p+126,   // 1e38
    0x1.78287f49c4a1dp+129,   // 1e39
    0x1.d6329f1c35ca5p+132,   // 1e40
    0x1.25dfa371a19e7p+136,   // 1e41
    0x1.6f578c4e0a061p+139,   // 1e42
    0x1.cb2d6f618c879p+142,   // 1e43
    0x1.1efc659cf7d4cp+146,   // 1e44
    0x1.66bb7f0435c9ep+149,   // 1e45
    0x1.c06a5ec5433c6p+152,   // 1e46
    0x1.18427b3b4a05cp+156,   // 1e47
    0x1.5e531a0a1c873p+159,   // 1e48
    0x1.b5e7e08ca3a8fp+162,   // 1e49
    0x1.11b0ec57e649ap+166,   // 1e50
    0x1.561d276ddfdc0p+169,   // 1e51
    0x1.aba4714957d30p+172,   // 1e52
    0x1.0b46c6cdd6e3ep+176,   // 1e53
    0x1.4e1878814c9cep+179,   // 1e54
    0x1.a19e96a19fc41p+182,   // 1e55
    0x1.05031e2503da9p+186,   // 1e56
    0x1.4643e5ae44d13p+189,   // 1e57
    0x1.97d4df19d6057p+192,   // 1e58
    0x1.fdca16e04b86dp+195,   // 1e59
    0x1.3e9e4e4c2f344p+199,   // 1e60
    0x1.8e45e1df3b015p+202,   // 1e61
    0x1.f1d75a5709c1bp+205,   // 1e62
    0x1.3726987666191p+209,   // 1e63
    0x1.84f03e93ff9f5p+212,   // 1e64
    0x1.e62c4e38ff872p+215,   // 1e65
    0x1.2fdbb0e39fb47p+219,   // 1e66
    0x1.7bd29d1c87a19p+222,   // 1e67
    0x1.dac74463a989fp+225,   // 1e68
    0x1.28bc8abe49f64p+229,   // 1e69
    0x1.72ebad6ddc73dp+232,   // 1e70
    0x1.cfa698c95390cp+235,   // 1e71
    0x1.21c81f7dd43a7p+239,   // 1e72
    0x1.6a3a275d49491p+242,   // 1e73
    0x1.c4c8b1349b9b5p+245,   // 1e74
    0x1.1afd6ec0e1411p+249,   // 1e75
    0x1.61bcca7119916p+252,   // 1e76
    0x1.ba2bfd0d5ff5bp+255,   // 1e77
    0x1.145b7e285bf99p+259,   // 1e78
    0x1.59725db272f7fp+262,   // 1e79
    0x1.afcef51f0fb5fp+265,   // 1e80
    0x1.0de1593369d1bp+269,   // 1e81
    0x1.5159af8044462p+272,   // 1e82
    0x1.a5b01b605557bp+275,   // 1e83
    0x1.078e111c3556dp+279,   // 1e84
    0x1.4971956342ac8p+282,   // 1e85
    0x1.9bcdfabc1357ap+285,   // 1e86
    0x1.0160bcb58c16cp+289,   // 1e87
    0x1.41b8ebe2ef1c7p+292,   // 1e88
    0x1.922726dbaae39p+295,   // 1e89
    0x1.f6b0f092959c7p+298,   // 1e90
    0x1.3a2e965b9d81dp+302,   // 1e91
    0x1.88ba3bf284e24p+305,   // 1e92
    0x1.eae8caef261adp+308,   // 1e93
    0x1.32d17ed577d0cp+312,   // 1e94
    0x1.7f85de8ad5c4fp+315,   // 1e95
    0x1.df67562d8b363p+318,   // 1e96
    0x1.2ba095dc7701ep+322,   // 1e97
    0x1.7688bb5394c25p+325,   // 1e98
    0x1.d42aea2879f2ep+328,   // 1e99
    0x1.249ad2594c37dp+332,   // 1e100
    0x1.6dc186ef9f45cp+335,   // 1e101
    0x1.c931e8ab87173p+338,   // 1e102
    0x1.1dbf316b346e8p+342,   // 1e103
    0x1.652efdc6018a2p+345,   // 1e104
    0x1.be7abd3781ecap+348,   // 1e105
    0x1.170cb642b133fp+352,   // 1e106
    0x1.5ccfe3d35d80ep+355,   // 1e107
    0x1.b403dcc834e12p+358,   // 1e108
    0x1.108269fd210cbp+362,   // 1e109
    0x1.54a3047c694fep+365,   // 1e110
    0x1.a9cbc59b83a3dp+368,   // 1e111
    0x1.0a1f5b8132466p+372,   // 1e112
    0x1.4ca732617ed80p+375,   // 1e113
    0x1.9fd0fef9de8e0p+378,   // 1e114
    0x1.03e29f5c2b18cp+382,   // 1e115
    0x1.44db473335defp+385,   // 1e116
    0x1.961219000356bp+388,   // 1e117
    0x1.fb969f40042c5p+391,   // 1e118
    0x1.3d3e2388029bbp+395,   // 1e119
    0x1.8c8dac6a0342ap+398,   // 1e120
    0x1.efb1178484135p+401,   // 1e121
    0x1.35ceaeb2d28c1p+405,   // 1e122
    0x1.83425a5f872f1p+408,   // 1e123
    0x1.e412f0f768fadp+411,   // 1e124
    0x1.2e8bd69aa19ccp+415,   // 1e125
    0x1.7a2ecc414a03fp+418,   // 1e126
    0x1.d8ba7f519c84fp+421,   // 1e127
    0x1.27748f9301d32p+425,   // 1e128
    0x1.7151b377c247ep+428,   // 1e129
    0x1.cda62055b2d9ep+431,   // 1e130
    0x1.2087d4358fc82p+435,   // 1e131
    0x1.68a9c942f3ba3p+438,   // 1e132
    0x1.c2d43b93b0a8cp+441,   // 1e133
    0x1.19c4a53c4e697p+445,   // 1e134
    0x1.6035ce8b6203dp+448,   // 1e135
    0x1.b843422e3a84dp+451,   // 1e136
    0x1.132a095ce4930p+455,   // 1e137
    0x1.57f48bb41db7cp+458,   // 1e138
    0x1.adf1aea12525bp+461,   // 1e139
    0x1.0cb70d24b7379p+465,   // 1e140
    0x1.4fe4d06de5057p+468,   // 1e141
    0x1.a3de04895e46dp+471,   // 1e142
    0x1.066ac2d5daec4p+475,   // 1e143
    0x1.4805738b51a75p+478,   // 1e144
    0x1.9a06d06e26112p+481,   // 1e145
    0x1.00444244d7cabp+485,   // 1e146
    0x1.405552d60dbd6p+488,   // 1e147
    0x1.906aa78b912ccp+491,   // 1e148
    0x1.f485516e7577fp+494,   // 1e149
    0x1.38d352e5096afp+498,   // 1e150
    0x1.8708279e4bc5bp+501,   // 1e151
    0x1.e8ca3185deb72p+504,   // 1e152
    0x1.317e5ef3ab327p+508,   // 1e153
    0x1.7dddf6b095ff1p+511,   // 1e154
    0x1.dd55745cbb7edp+514,   // 1e155
    0x1.2a5568b9f52f4p+518,   // 1e156
    0x1.74eac2e8727b1p+521,   // 1e157
    0x1.d22573a28f19dp+524,   // 1e158
    0x1.2357684599702p+528,   // 1e159
    0x1.6c2d4256ffcc3p+531,   // 1e160
    0x1.c73892ecbfbf4p+534,   // 1e161
    0x1.1c835bd3f7d78p+538,   // 1e162
    0x1.63a432c8f5cd6p+541,   // 1e163
    0x1.bc8d3f7b3340cp+544,   // 1e164
    0x1.15d847ad00087p+548,   // 1e165
    0x1.5b4e5998400a9p+551,   // 1e166
    0x1.b221effe500d4p+554,   // 1e167
    0x1.0f5535fef2084p+558,   // 1e168
    0x1.532a837eae8a5p+561,   // 1e169
    0x1.a7f5245e5a2cfp+564,   // 1e170
    0x1.08f936baf85c1p+568,   // 1e171
    0x1.4b378469b6732p+571,   // 1e172
    0x1.9e056584240fep+574,   // 1e173
    0x1.02c35f729689fp+578,   // 1e174
    0x1.4374374f3c2c6p+581,   // 1e175
    0x1.945145230b378p+584,   // 1e176
    0x1.f965966bce056p+587,   // 1e177
    0x1.3bdf7e0360c36p+591,   // 1e178
    0x1.8ad75d8438f43p+594,   // 1e179
    0x1.ed8d34e547314p+597,   // 1e180
    0x1.3478410f4c7ecp+601,   // 1e181
    0x1.819651531f9e8p+604,   // 1e182
    0x1.e1fbe5a7e7861p+607,   // 1e183
    0x1.2d3d6f88f0b3dp+611,   // 1e184
    0x1.788ccb6b2ce0cp+614,   // 1e185
    0x1.d6affe45f818fp+617,   // 1e186
    0x1.262dfeebbb0f9p+621,   // 1e187
    0x1.6fb97ea6a9d38p+624,   // 1e188
    0x1.cba7de5054486p+627,   // 1e189
    0x1.1f48eaf234ad4p+631,   // 1e190
    0x1.671b25aec1d89p+634,   // 1e191
    0x1.c0e1ef1a724ebp+637,   // 1e192
    0x1.188d357087713p+641,   // 1e193
    0x1.5eb082cca94d7p+644,   // 1e194
    0x1.b65ca37fd3a0dp+647,   // 1e195
    0x1.11f9e62fe4448p+651,   // 1e196
    0x1.56785fbbdd55ap+654,   // 1e197
    0x1.ac1677aad4ab1p+657,   // 1e198
    0x1.0b8e0acac4eafp+661,   // 1e199
    0x1.4e718d7d7625ap+664,   // 1e200
    0x1.a20df0dcd3af1p+667,   // 1e201
    0x1.0548b68a044d6p+671,   // 1e202
    0x1.469ae42c8560cp+674,   // 1e203
    0x1.98419d37a6b8fp+677,   // 1e204
    0x1.fe52048590673p+680,   // 1e205
    0x1.3ef342d37a408p+684,   // 1e206
    0x1.8eb0138858d0ap+687,   // 1e207
    0x1.f25c186a6f04cp+690,   // 1e208
    0x1.37798f4285630p+694,   // 1e209
    0x1.8557f31326bbbp+697,   // 1e210
    0x1.e6adefd7f06aap+700,   // 1e211
    0x1.302cb5e6f642ap+704,   // 1e212
    0x1.7c37e360b3d35p+707,   // 1e213
    0x1.db45dc38e0c82p+710,   // 1e214
    0x1.290ba9a38c7d1p+714,   // 1e215
    0x1.734e940c6f9c6p+717,   // 1e216
    0x1.d022390f8b837p+720,   // 1e217
    0x1.221563a9b7323p+724,   // 1e218
    0x1.6a9abc9424febp+727,   // 1e219
    0x1.c5416bb92e3e6p+730,   // 1e220
    0x1.1b48e353bce70p+734,   // 1e221
    0x1.621b1c28ac20cp+737,   // 1e222
    0x1.baa1e332d728fp+740,   // 1e223
    0x1.14a52dffc6799p+744,   // 1e224
    0x1.59ce797fb817fp+747,   // 1e225
    0x1.b04217dfa61dfp+750,   // 1e226
    0x1.0e294eebc7d2cp+754,   // 1e227
    0x1.51b3a2a6b9c76p+757,   // 1e228
    0x1.a6208b5068394p+760,   // 1e229
    0x1.07d457124123dp+764,   // 1e230
    0x1.49c96cd6d16ccp+767,   // 1e231
    0x1.9c3bc80c85c7fp+770,   // 1e232
    0x1.01a55d07d39cfp+774,   // 1e233
    0x1.420eb449c8843p+777,   // 1e234
    0x1.9292615c3aa54p+780,   // 1e235
    0x1.f736f9b3494e9p+783,   // 1e236
    0x1.3a825c100dd11p+787,   // 1e237
    0x1.8922f31411456p+790,   // 1e238
    0x1.eb6bafd91596bp+793,   // 1e239
    0x1.33234de7ad7e3p+797,   // 1e240
    0x1.7fec216198ddcp+800,   // 1e241
    0x1.dfe729b9ff153p+803,   // 1e242
    0x1.2bf07a143f6d4p+807,   // 1e243
    0x1.76ec98994f489p+810,   // 1e244
    0x1.d4a7bebfa31abp+813,   // 1e245
    0x1.24e8d737c5f0bp+817,   // 1e246
    0x1.6e230d05b76cdp+820,   // 1e247
    0x1.c9abd04725481p+823,   // 1e248
    0x1.1e0b622c774d0p+827,   // 1e249
    0x1.658e3ab795204p+830,   // 1e250
    0x1.bef1c9657a686p+833,   // 1e251
    0x1.17571ddf6c814p+837,   // 1e252
    0x1.5d2ce55747a18p+840,   // 1e253
    0x1.b4781ead1989ep+843,   // 1e254
    0x1.10cb132c2ff63p+847,   // 1e255
    0x1.54fdd7f73bf3cp+850,   // 1e256
    0x1.aa3d4df50af0bp+853,   // 1e257
    0x1.0a6650b926d67p+857,   // 1e258
    0x1.4cffe4e7708c0p+860,   // 1e259
    0x1.a03fde214caf1p+863,   // 1e260
    0x1.0427ead4cfed6p+867,   // 1e261
    0x1.4531e58a03e8cp+870,   // 1e262
    0x1.967e5eec84e2fp+873,   // 1e263
    0x1.fc1df6a7a61bbp+876,   // 1e264
    0x1.3d92ba28c7d15p+880,   // 1e265
    0x1.8cf768b2f9c5ap+883,   // 1e266
    0x1.f03542dfb8370p+886,   // 1e267
    0x1.362149cbd3226p+890,   // 1e268
    0x1.83a99c3ec7eb0p+893,   // 1e269
    0x1.e494034e79e5cp+896,   // 1e270
    0x1.2edc82110c2f9p+900,   // 1e271
    0x1.7a93a2954f3b8p+903,   // 1e272
    0x1.d9388b3aa30a5p+906,   // 1e273
    0x1.27c35704a5e67p+910,   // 1e274
    0x1.71b42cc5cf601p+913,   // 1e275
    0x1.ce2137f743382p+916,   // 1e276
    0x1.20d4c2fa8a031p+920,   // 1e277
    0x1.6909f3b92c83dp+923,   // 1e278
    0x1.c34c70a777a4dp+926,   // 1e279
    0x1.1a0fc668aac70p+930,   // 1e280
    0x1.6093b802d578cp+933,   // 1e281
    0x1.b8b8a6038ad6fp+936,   // 1e282
    0x1.137367c236c65p+940,   // 1e283
    0x1.585041b2c477fp+943,   // 1e284
    0x1.ae64521f7595ep+946,   // 1e285
    0x1.0cfeb353a97dbp+950,   // 1e286
    0x1.503e602893dd2p+953,   // 1e287
    0x1.a44df832b8d46p+956,   // 1e288
    0x1.06b0bb1fb384cp+960,   // 1e289
    0x1.485ce9e7a065fp+963,   // 1e290
    0x1.9a742461887f6p+966,   // 1e291
    0x1.008896bcf54fap+970,   // 1e292
    0x1.40aabc6c32a38p+973,   // 1e293
    0x1.90d56b873f4c7p+976,   // 1e294
    0x1.f50ac6690f1f8p+979,   // 1e295
    0x1.3926bc01a973bp+983,   // 1e296
    0x1.87706b0213d0ap+986,   // 1e297
    0x1.e94c85c298c4cp+989,   // 1e298
    0x1.31cfd3999f7b0p+993,   // 1e299
    0x1.7e43c8800759cp+996,   // 1e300
    0x1.ddd4baa009303p+999,   // 1e301
    0x1.2aa4f4a405be2p+1003,  // 1e302
    0x1.754e31cd072dap+1006,  // 1e303
    0x1.d2a1be4048f90p+1009,  // 1e304
    0x1.23a516e82d9bap+1013,  // 1e305
    0x1.6c8e5ca239029p+1016,  // 1e306
    0x1.c7b1f3cac7433p+1019,  // 1e307
    0x1.1ccf385ebc8a0p+1023,  // 1e308
};
static_assert(sizeof pow10_nearest / sizeof pow10_nearest[0] == pow10_last - pow10_first + 1);

namespace {

// Adds the digits from `p` on to `value` (wrapping past 19 of them) and
// returns where they end. Four digits at a time while four characters are
// left: they are all digits when every byte's high half is 3 and adding 6
// to it leaves the high half 3; their values are then combined in pairs and
// the pairs in two multiplications.
inline const char* take_digits(const char* p, const char* end, std::uint64_t& value) {
  while (end - p >= 4) {
    const auto* const b = reinterpret_cast<const unsigned char*>(p);
    const std::uint32_t chunk = std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
                                std::uint32_t{b[3]} << 24;
    if ((chunk & 0xF0F0F0F0u) != 0x30303030u || ((chunk + 0x06060606u) & 0xF0F0F0F0u) != 0x30303030u) break;
    std::uint32_t digits = chunk - 0x30303030u;
    digits = (digits * 10 + (digits >> 8)) & 0x00FF00FFu;
    digits = (digits * 100 + (digits >> 16)) & 0xFFFFu;
    value = value * 10000 + digits;
    p += 4;
  }
  for (unsigned digit; p != end && (digit = static_cast<unsigned char>(*p) - unsigned{'0'}) <= 9; ++p) {
    value = value * 10 + digit;
  }
  return p;
}

// The significant digits of a mantissa from its first character, one by one
// in their order: the leading zeros and the point are passed over. The
// caller asks for no more than the mantissa holds.
class SignificantDigits {
 public:
  explicit SignificantDigits(const char* p) : p_(p) {}
  int next() {
    while (*p_ == '.' || (leading_ && *p_ == '0')) ++p_;
    leading_ = false;
    return *p_++ - '0';
  }

 private:
  const char* p_;
  bool leading_ = true;
};

// The character check from `p` on, for the characters past the grammar's
// reading (which then has failed): as the check of the whole token, with the
// marks the characters before left.
TokenCheck check_rest(const char* begin, const char* p, const char* end, CheckMarks marks) {
  for (;; ++p) {
    const char* const run = p;
    while (p != end && is_digit(*p)) ++p;
    if (p != run) marks.digit();
    if (p == end) break;
    const char c = *p;
    if (is_sign(c)) {
      if (marks.sign_pending) return {TokenOutcome::invalid, 0};
      marks.sign_pending = marks.need_digit = true;
    } else if (c == '.') {
      if (marks.point_seen) return {TokenOutcome::invalid, 0};
      marks.point_seen = true;
    } else if (is_exponent_letter(c)) {
      if (marks.need_digit || marks.exponent_seen) return {TokenOutcome::invalid, 0};
      marks.exponent_seen = true;
    } else if (c == '*' || ends_token(c)) {
      break;
    } else {
      return {TokenOutcome::invalid, 0};
    }
  }
  return ended_token(begin, p, end, !marks.need_digit, false);
}

}  // namespace

// The mantissa from `p`, character by character: leading zeros and the
// point before the first significant digit, then the digits with the point
// among them.
Mantissa read_mantissa(const char* p, const char* end) {
  Mantissa m{};
  const char* point = nullptr;
  for (; p != end; ++p) {
    if (*p == '0') {
      m.any_digit = true;
    } else if (*p == '.' && point == nullptr) {
      point = p;
    } else {
      break;
    }
  }
  const char* const first_significant = p;
  p = take_digits(p, end, m.head);
  if (point == nullptr && p != end && *p == '.') {
    point = p;
    p = take_digits(p + 1, end, m.head);
  }
  // The point, when it lies among the significant digits, is not one.
  const bool point_among = point != nullptr && point >= first_significant;
  m.significant = (p - first_significant) - (point_among ? 1 : 0);
  if (m.significant > 0) m.any_digit = true;
  m.point = point != nullptr;
  m.fraction_digits = point != nullptr ? p - point - 1 : 0;
  m.end = p;
  return m;
}

// The exponent's value saturates here. No record holds 2^59 characters (no
// address space of these systems is that large), so m = n + E - F with E
// saturated lies on the same side of every limit as the exact m.
constexpr std::int64_t exponent_cap = std::int64_t{1} << 59;

TokenTail read_tail(const char* begin, const char* p, const char* end, CheckMarks marks,
                    std::int64_t before_exponent) {
  TokenTail tail{};
  // The exponent: a letter with an optional sign and digits, a letter alone
  // (exponent 0), or a sign and digits. A letter or a sign needs a digit in
  // the mantissa before it, for the check as for the grammar.
  if (!marks.need_digit) {
    if (is_exponent_letter(*p)) {
      marks.exponent_seen = true;
      ++p;
    }
    bool exponent_negative = false;
    if (p != end && is_sign(*p)) {
      exponent_negative = *p == '-';
      marks.sign_pending = marks.need_digit = true;
      ++p;
    }
    int exponent_digits = 0;  // after the leading zeros, counted up to five
    std::int64_t exponent = 0;
    const char* const exponent_begin = p;
    for (; p != end && is_digit(*p); ++p) {
      if (exponent_digits == 0 && *p == '0') continue;
      if (exponent_digits < 5) ++exponent_digits;
      exponent = std::min(exponent * 10 + (*p - '0'), exponent_cap);
    }
    if (p != exponent_begin) marks.digit();
    if (exponent_negative) exponent = -exponent;
    tail.exponent = exponent;
    tail.real_exponent = exponent;
    // Five digits put a real out of range: an overflow when the exponent is
    // positive or m is 40 or more, else an underflow.
    if (exponent_digits >= 5 && (!exponent_negative || before_exponent + exponent < 40)) {
      tail.real_exponent = exponent_negative ? -exponent_cap : exponent_cap;
    }
  }

  // Where the grammar's reading ends, the token must end too.
  if (token_ends(p, end)) {
    tail.check = ended_token(begin, p, end, !marks.need_digit, true);
  } else {
    tail.check = check_rest(begin, p, end, marks);
  }
  return tail;
}

// M for more than nine significant digits: the used ones (the first `used`
// of them) in groups of nine from the left, each product and each sum
// rounded to double.
double long_mantissa_value(const char* mantissa, int used) {
  SignificantDigits digits(mantissa);
  double value = 0.0;
  std::uint32_t group = 0;
  int group_length = 0;
  for (int taken = 1; taken <= used; ++taken) {
    group = group * 10 + static_cast<std::uint32_t>(digits.next());
    ++group_length;
    if (group_length == group_digits || taken == used) {
      value = value * exact_pow10(group_length);
      value = value + static_cast<double>(group);
      group = 0;
      group_length = 0;
    }
  }
  return value;
}

}  // namespace detail

using namespace detail;

namespace {

// The walk out of line, for the readings that are not a series value's.
NumericToken read_numeric_token(const char* begin, const char* end) {
  if (begin == end) return {{TokenOutcome::invalid, 0}, {}};  // no character, no token
  return read_token(begin, end);
}

// The smallest value beyond the double range, 2^1024 - 2^970 (DBL_MAX plus
// half a unit in its last place; the tie rounds away from DBL_MAX, whose last
// bit is odd), written out: all 309 digits.
constexpr std::string_view double_limit_digits =
    "179769313486231580793728971405303415079934132710037826936173"
    "778980444968292764750946649017977587207096330286416692887910"
    "946555547851940402630657488671505820681908902000708383676273"
    "854845817711531764475730270069855571366959622842914819860834"
    "936475292719074168444365510704342711559699508093042880177904"
    "174497792";
static_assert(double_limit_digits.size() == 309);

// For m == 309: whether the written value, every significant digit counted,
// is at least the double limit.
bool reaches_double_limit(const Decimal& d) {
  SignificantDigits digits(d.mantissa);
  std::int64_t place = 0;
  for (; place < d.significant; ++place) {
    if (place == std::ssize(double_limit_digits)) return true;  // equal so far
    const char c = static_cast<char>('0' + digits.next());
    if (c != double_limit_digits[static_cast<std::size_t>(place)]) {
      return c > double_limit_digits[static_cast<std::size_t>(place)];
    }
  }
  // Fewer digits than the limit: the missing ones are zeros, and the limit
  // has non-zero digits left, so the value is below it unless all matched.
  return place == std::ssize(double_limit_digits);
}

// The tokens with a point or an exponent letter become an integer by
// truncating V toward zero to 64 bits; out of that range: INT64_MIN.
std::int64_t truncate_to_int64(double value) {
  constexpr double two_63 = 0x1p63;
  if (value >= two_63 || value < -two_63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

// An integer-form token: [sign] digits, nothing else; the 32-bit range.
IntegerConversion convert_integer_form(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && is_sign(text[i])) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return {false, 0};
  // Capped just past the magnitude of INT32_MIN, so leading zeros and long
  // digit strings cannot overflow the accumulator.
  constexpr std::int64_t cap = std::int64_t{1} << 31;
  std::int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (!is_digit(c)) return {false, 0};  // also a sign inside, as in "1+5"
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > cap) magnitude = cap + 1;
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
    return {false, 0};
  }
  return {true, static_cast<std::int32_t>(value)};
}

// The reading of a token handed over whole: the grammar must take all of
// it, up to where the walk ends.
NumericToken read_whole_token(std::string_view token) {
  NumericToken read = read_numeric_token(token.data(), token.data() + token.size());
  if (read.check.outcome == TokenOutcome::repeat_count || read.check.length != token.size()) {
    read.check.outcome = TokenOutcome::conversion_failure;
  }
  return read;
}

bool is_integer_form(std::string_view token) {
  for (const char c : token) {
    if (c == '.' || is_exponent_letter(c)) return false;
  }
  return true;
}

}  // namespace

PowerOfTenTable power_of_ten_table() {
  return {pow10_first, std::span<const double>(pow10_nearest), pow10_minus_66, pow10_minus_85};
}

DoubleConversion convert_to_double(std::string_view token) {
  const NumericToken read = read_whole_token(token);
  if (read.check.outcome != TokenOutcome::value) return {false, 0.0};
  const Decimal& d = read.digits;
  const double zero = d.negative ? -0.0 : 0.0;
  if (d.significant == 0) return {true, zero};
  // The double range is the only limit, whatever the exponent's length:
  // m <= -46 gives zero, as does every value below 1 once truncated to an
  // integer.
  const std::int64_t m = decimal_magnitude(d);
  if (m <= -46) return {true, zero};
  // Beyond the double range: the written value, all its digits counted, is
  // at least DBL_MAX plus half a unit, the point where correct rounding
  // overflows. That is every m >= 310, and for m == 309 the comparison
  // with the limit's 309 digits.
  if (m >= 310 || (m == 309 && reaches_double_limit(d))) return {false, 0.0};
  double value = scaled_value(d, m);
  // Just below the limit, the rounded M * P can still overflow; the nearest
  // finite double is then the largest.
  if (value > DBL_MAX) value = DBL_MAX;
  return {true, d.negative ? -value : value};
}

RealConversion convert_real_token(std::string_view token) {
  const NumericToken read = read_whole_token(token);
  if (read.check.outcome != TokenOutcome::value) return {false, 0.0f};  // step 1
  const ItemToken<float> real = real_item(read.digits, read.check.length);
  return {real.outcome == TokenOutcome::value, real.value};
}

ItemToken<std::int32_t> read_integer_token(const char* begin, const char* end) {
  const TokenCheck check = read_numeric_token(begin, end).check;
  if (check.outcome == TokenOutcome::invalid || check.outcome == TokenOutcome::repeat_count) {
    return {0, check.outcome, check.length};
  }
  const IntegerConversion integer = convert_integer_token(std::string_view(begin, check.length));
  return {integer.value, integer.ok ? TokenOutcome::value : TokenOutcome::conversion_failure, check.length};
}

IntegerConversion convert_integer_token(std::string_view token) {
  if (is_integer_form(token)) return convert_integer_form(token);
  const DoubleConversion real = convert_to_double(token);
  if (!real.ok) return {false, 0};
  // The low 32 bits of the 64-bit truncation; the conversion to a signed
  // 32-bit type is modular.
  const auto low = static_cast<std::uint32_t>(static_cast<std::uint64_t>(truncate_to_int64(real.value)));
  return {true, static_cast<std::int32_t>(low)};
}

IntegerConversion convert_repeat_count(std::string_view text) {
  if (!is_integer_form(text)) return {false, 0};
  return convert_integer_form(text);
}

}  // namespace textio
