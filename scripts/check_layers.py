#!/usr/bin/env python3
"""Checks the layers of the code: no source includes a header of a higher layer, and no object of
agent code outside its system layer calls the operating system directly.

    check_layers.py SOURCE_DIR LAYERS_FILE [BUILD_DIR]

LAYERS_FILE holds "index folder" lines (the build writes it from QOR_LAYERS); a file belongs to
the longest folder listed that holds it. With BUILD_DIR the agent's object files are read with nm.
"""
import os
import re
import subprocess
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
SOURCE_SUFFIXES = ('.cpp', '.h', '.cc', '.hpp', '.c')

# The agent's system layer, the one place its code may call these.
AGENT = 'agent/'
SYSTEM_LAYER = 'agent/common/utility/unix/'
# C library entry points of files, sockets, clocks, processes and shared libraries.
SYSTEM_CALLS = set('''
open open64 openat openat64 creat read write pread pread64 pwrite pwrite64 readv writev close
fsync fdatasync rename renameat renameat2 link linkat unlink unlinkat symlink readlink stat stat64
lstat lstat64 fstat fstat64 fstatat fstatat64 __xstat __lxstat __fxstat __xstat64 __lxstat64
__fxstat64 statx mkdir mkdirat rmdir remove opendir fdopendir readdir readdir64 closedir scandir
nftw statvfs statvfs64 fstatvfs chmod fchmod fchmodat chown fchown lchown truncate ftruncate lseek
lseek64 access faccessat realpath mkstemp mkostemp mkstemp64 mkostemp64 mkdtemp fopen fopen64
fdopen freopen tmpfile mmap mmap64 munmap chdir getcwd socket socketpair connect bind listen accept
accept4 send recv sendto recvfrom sendmsg recvmsg shutdown setsockopt getsockopt getsockname
getpeername poll ppoll select pselect epoll_create epoll_create1 epoll_ctl epoll_wait
getaddrinfo freeaddrinfo getnameinfo gethostbyname gethostname getifaddrs freeifaddrs pipe pipe2
dup dup2 dup3 fcntl fcntl64 ioctl fork vfork _Fork clone execv execve execvp execvpe execl execlp
posix_spawn posix_spawnp waitpid wait wait3 wait4 waitid kill killpg raise setsid setpgid
sigaction signal sigprocmask system popen pclose getpid getppid getuid geteuid getgid getegid
clock_gettime clock_nanosleep gettimeofday time nanosleep usleep sleep alarm localtime localtime_r
mktime tzset getrandom getentropy getenv setenv unsetenv putenv clearenv dlopen dlsym dlclose
dlerror
'''.split())


def read_layers(path):
    layers = []
    with open(path) as f:
        for line in f:
            index, folder = line.split()
            layers.append((folder.rstrip('/') + '/', int(index)))
    layers.sort(key=lambda entry: len(entry[0]), reverse=True)
    return layers


def layer_of(path, layers):
    for folder, index in layers:
        if path.startswith(folder):
            return folder, index
    return None, None


def include_problems(source_dir, layers):
    problems = []
    for folder, _ in layers:
        for root, dirs, files in os.walk(os.path.join(source_dir, folder)):
            dirs[:] = [d for d in dirs if not d.startswith('.') and not d.startswith('build')]
            for name in files:
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                full = os.path.join(root, name)
                path = os.path.relpath(full, source_dir)
                own, own_layer = layer_of(path, layers)
                if own != folder:
                    continue  # a deeper layer folder walks it
                with open(full, errors='replace') as f:
                    text = f.read()
                for included in INCLUDE.findall(text):
                    other, other_layer = layer_of(included, layers)
                    if other is not None and other_layer > own_layer:
                        problems.append('%s (layer of %s) includes %s (layer of %s, higher)' %
                                        (path, own.rstrip('/'), included, other.rstrip('/')))
    return problems


def object_files(build_dir):
    """The object files the build makes (stale ones of moved sources left out)."""
    if os.path.exists(os.path.join(build_dir, 'build.ninja')):
        out = subprocess.run(['ninja', '-C', build_dir, '-t', 'targets', 'all'],
                             capture_output=True, text=True, check=True).stdout
        for line in out.splitlines():
            target = line.split(': ')[0]
            if target.endswith('.o') and os.path.exists(os.path.join(build_dir, target)):
                yield target
        return
    for root, _, files in os.walk(build_dir):
        for name in files:
            if name.endswith('.o'):
                yield os.path.relpath(os.path.join(root, name), build_dir)


def object_problems(build_dir):
    problems = []
    for obj in object_files(build_dir):
        where = obj.split('CMakeFiles/')[0]
        inside = obj.split('.dir/', 1)[-1]
        if not where.startswith(AGENT) or where.startswith(SYSTEM_LAYER):
            continue
        if re.search(r'(^|/)(tests|testing|fuzz)/', where + inside):
            continue
        out = subprocess.run(['nm', '--undefined-only', '--format=posix',
                              os.path.join(build_dir, obj)],
                             capture_output=True, text=True, check=True).stdout
        for line in out.splitlines():
            symbol = line.split()[0].split('@')[0]
            if symbol in SYSTEM_CALLS:
                problems.append('%s%s calls %s outside the system layer' %
                                (where, inside[:-len('.o')], symbol))
    return problems


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    source_dir, layers = sys.argv[1], read_layers(sys.argv[2])
    problems = include_problems(source_dir, layers)
    if len(sys.argv) == 4:
        problems += object_problems(sys.argv[3])
    for problem in sorted(set(problems)):
        print(problem)
    sys.exit(1 if problems else 0)


if __name__ == '__main__':
    main()
