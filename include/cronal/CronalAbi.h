/* The driver's automation interface as plain C: what libCronalDrv.so exports and how a host
 * calls it late-bound, by member name, with tagged variants.
 *
 * The library exports one function, CronalCreateObject. It creates the driver object
 * "Addin.CronalDrv" and hands out one of its interfaces:
 *   - CRONAL_IID_DISPATCH: the late-bound dispatch (CronalDispatch below), callable from C and
 *     from any language with a C foreign-function interface;
 *   - CRONAL_IID_ICRONAL_1_0: the C++ interface cronal::ICronal_1_0 (cronal/Cronal.h).
 * Every interface pointer handed out carries one reference; the host gives it back with Release.
 *
 * Text is UTF-8. Byte strings (Answer, RxData, TxData, DumpData, serial port data) travel as
 * CRONAL_VT_BYTES. Dates are OLE automation dates: days since 30.12.1899, the time of day as the
 * fraction, local time.
 *
 * Threads: one object may be called from several threads; the object serialises its calls,
 * except CancelIO, which may be called while another thread waits inside a command.
 */
#ifndef CRONAL_ABI_H
#define CRONAL_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Identities ---- */

#define CRONAL_PROGID "Addin.CronalDrv"
#define CRONAL_LIBRARY_NAME "libCronalDrv.so"
#define CRONAL_LIBRARY_SONAME "libCronalDrv.so.1" /* the installed library's name (its SONAME) */
#define CRONAL_FACTORY_NAME "CronalCreateObject"

#define CRONAL_LIBID "{6BFAAAB6-BA13-4C9D-9372-0D3185FABC6E}"              /* type library CronalLib */
#define CRONAL_CLSID "{EABEFE7A-5DDA-44DE-A937-0313404A42CB}"              /* class CronalDrv */
#define CRONAL_IID_ICRONAL_1_0 "{32FADFA2-38E5-4BC9-9D5E-9D1178B25DF7}"    /* C++ interface */
#define CRONAL_IID_ICRONALEVENTS "{3C494688-EE2B-4AD0-A971-4D5CF03051DF}"  /* event interface */
#define CRONAL_IID_ISERIALPORT "{26E5B778-A9DA-4022-8599-73C1B1D0F9E1}"    /* serial port */
#define CRONAL_IID_DISPATCH "{00020400-0000-0000-C000-000000000046}"       /* late-bound dispatch */
#define CRONAL_IID_CONNECTIONPOINT "{B196B286-BAB4-101A-B69C-00AA00341D07}" /* event sink connection */

/* The event method of ICronalEvents. The driver declares it for hosts but never raises it. */
#define CRONAL_DISPID_LOGEVENT 201

/* Members of ICronal_1_0 added after its specified ones (dispids -552 and 1 to 167).
 * CommandAcknowledged: read-only Boolean property, true when the device took the frame of the
 * command run by the last method that returns a result code (the command may have run even if
 * that method failed with -1), false when the frame never reached it or nothing was sent. See
 * cronal/Cronal.h for what "took" means on each cable. */
#define CRONAL_DISPID_COMMANDACKNOWLEDGED 168
/* LoadParamsError: read-only string property, why the last reading of the settings file (when the
 * object was created, or by LoadParams) was not applied in full, naming the file, the element and
 * its value; empty when it was, or when there is no settings file. */
#define CRONAL_DISPID_LOADPARAMSERROR 169

/* ---- Status codes of the ABI calls ---- */

#define CRONAL_S_OK ((int32_t)0)
#define CRONAL_E_NOTIMPL ((int32_t)0x80004001)
#define CRONAL_E_NOINTERFACE ((int32_t)0x80004002)
#define CRONAL_E_POINTER ((int32_t)0x80004003)
#define CRONAL_E_OUTOFMEMORY ((int32_t)0x8007000E)
#define CRONAL_E_INVALIDARG ((int32_t)0x80070057)
#define CRONAL_E_CLASSNOTAVAILABLE ((int32_t)0x80040111) /* unknown program identifier */
#define CRONAL_E_MEMBERNOTFOUND ((int32_t)0x80020003)    /* no such dispid, or wrong call kind */
#define CRONAL_E_TYPEMISMATCH ((int32_t)0x80020005)      /* an argument cannot be converted */
#define CRONAL_E_UNKNOWNNAME ((int32_t)0x80020006)       /* no member of that name */
#define CRONAL_E_EXCEPTION ((int32_t)0x80020009)         /* automation error: see CronalExcepInfo */
#define CRONAL_E_OVERFLOW ((int32_t)0x8002000A)          /* an argument does not fit its type */
#define CRONAL_E_BADPARAMCOUNT ((int32_t)0x8002000E)     /* wrong number of arguments */

/* ---- Variants ---- */

typedef enum CronalVarType {
    CRONAL_VT_EMPTY = 0,
    CRONAL_VT_BOOL = 1,    /* value.boolValue: 0 or 1 */
    CRONAL_VT_I4 = 2,      /* value.i4 */
    CRONAL_VT_I8 = 3,      /* value.i8 */
    CRONAL_VT_R8 = 4,      /* value.r8 */
    CRONAL_VT_TEXT = 5,    /* value.str: UTF-8, size bytes, followed by a NUL */
    CRONAL_VT_BYTES = 6,   /* value.str: size raw bytes (followed by a NUL, not counted) */
    CRONAL_VT_DATE = 7,    /* value.date: OLE automation date */
    CRONAL_VT_UNKNOWN = 8  /* value.unknown: an interface pointer the variant holds a reference to */
} CronalVarType;

typedef struct CronalVariant {
    int32_t type; /* CronalVarType */
    int32_t reserved;
    union {
        int32_t boolValue;
        int32_t i4;
        int64_t i8;
        double r8;
        double date;
        struct {
            char* data; /* malloc'ed */
            int64_t size;
        } str;
        void* unknown;
    } value;
} CronalVariant;

/* An automation error: the result code of the failure in the driver's code space (-1 no link,
 * -2 cancelled, -100 any other failure, or a device or driver code) and its message. */
typedef struct CronalExcepInfo {
    int32_t code;
    CronalVariant description; /* CRONAL_VT_TEXT; clear it with VariantClear */
} CronalExcepInfo;

/* ---- Type information: what the dispatch offers ---- */

typedef enum CronalMemberKind {
    CRONAL_MEMBER_METHOD = 1,
    CRONAL_MEMBER_PROPERTY = 2
} CronalMemberKind;

typedef enum CronalParamFlags {
    CRONAL_PARAM_IN = 1,
    CRONAL_PARAM_OUT = 2 /* Invoke writes a new value into the argument's slot */
} CronalParamFlags;

typedef struct CronalMemberInfo {
    int32_t dispid;
    int32_t kind;       /* CronalMemberKind */
    int32_t writable;   /* a property with a setter */
    int32_t valueType;  /* type of the result or the property value; CRONAL_VT_EMPTY for none */
    int32_t paramCount;
    const char* name;
    const char* const* paramNames; /* paramCount entries */
    const int32_t* paramTypes;     /* CronalVarType of each parameter */
    const int32_t* paramFlags;     /* CronalParamFlags of each parameter */
} CronalMemberInfo; /* every pointer stays valid while the library is loaded */

/* Call kinds of Invoke; a property may be read with METHOD | PROPERTYGET. */
#define CRONAL_DISPATCH_METHOD 1
#define CRONAL_DISPATCH_PROPERTYGET 2
#define CRONAL_DISPATCH_PROPERTYPUT 4

/* ---- Events ---- */

/* A C event sink. The object copies the structure; release (when set) is called once when the
 * object lets the sink go (another sink connected, the sink disconnected, the object destroyed). */
typedef struct CronalEventSink {
    void* context;
    void (*logEvent)(void* context, const char* tag, const char* data);
    void (*release)(void* context);
} CronalEventSink;

/* ---- The late-bound dispatch ---- */

typedef struct CronalDispatch CronalDispatch;

typedef struct CronalDispatchVtbl {
    uint32_t (*AddRef)(CronalDispatch* self);
    uint32_t (*Release)(CronalDispatch* self);
    /* Another interface of the same object (the IIDs above). */
    int32_t (*QueryInterface)(CronalDispatch* self, const char* iid, void** object);

    /* A member's dispid by its name, compared without regard to ASCII case. */
    int32_t (*GetIDsOfNames)(CronalDispatch* self, const char* name, int32_t* dispid);
    /* The members, in the order of the interface (methods, then properties). */
    int32_t (*GetMemberCount)(CronalDispatch* self);
    int32_t (*GetMemberInfo)(CronalDispatch* self, int32_t index, CronalMemberInfo* info);

    /* Calls a member. args holds argCount arguments in declaration order (a property put takes
     * one: the new value); arguments are converted to the parameter types where they can be.
     * The library never frees what the caller put into args; an out parameter's slot receives a
     * new value that the caller clears with VariantClear. result (may be NULL) receives the
     * result, to be cleared by the caller. On CRONAL_E_EXCEPTION and on the other failures
     * excepInfo (may be NULL) receives the code and the message. */
    int32_t (*Invoke)(CronalDispatch* self, int32_t dispid, int32_t flags, CronalVariant* args,
                      int32_t argCount, CronalVariant* result, CronalExcepInfo* excepInfo);

    /* Frees what a variant holds (text, bytes, an interface reference) and makes it empty. */
    void (*VariantClear)(CronalVariant* variant);

    /* Connects an event sink, replacing the one connected before; NULL disconnects. */
    int32_t (*Advise)(CronalDispatch* self, const CronalEventSink* sink);
} CronalDispatchVtbl;

struct CronalDispatch {
    const CronalDispatchVtbl* vtbl;
};

/* ---- The factory, the library's one export ---- */

/* Creates the object named by progId (CRONAL_PROGID or CRONAL_CLSID) and returns the interface
 * iid in *object. Returns CRONAL_S_OK, CRONAL_E_CLASSNOTAVAILABLE for another name,
 * CRONAL_E_NOINTERFACE for an unknown iid (nothing is created then), or CRONAL_E_EXCEPTION when
 * creating the object failed. */
typedef int32_t (*CronalCreateObjectFn)(const char* progId, const char* iid, void** object);

#if defined(CRONAL_BUILDING_DRIVER)
__attribute__((visibility("default")))
#endif
int32_t CronalCreateObject(const char* progId, const char* iid, void** object);

#ifdef __cplusplus
}
#endif

#endif /* CRONAL_ABI_H */
